// Host cost of the tape: taking the receiver's two pixels a level, and
// writing a whole hour's file (63,000 columns in 63 strips), which a live run
// does every 10 s late in the hour; the machine's thread waits meanwhile.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "machine/devices/display/display_adapter.h"
#include "machine/frontends/tape_recorder.h"

namespace {

// Levels as a noisy picture of text gives them: mostly light, some dark runs.
uint8_t level_colour(uint32_t& lcg, int64_t k) {
  lcg = lcg * 1664525u + 1013904223u;
  const bool ink = (k / 14) % 9 < 5 && (k % 14) > 2 && (k % 14) < 11 && (lcg >> 28) < 12;
  return static_cast<uint8_t>(ink ? (lcg >> 24) % 3 : 15 - (lcg >> 30));
}

void paint(machine::TapeRecorder& tape, const machine::DisplayAdapter& display, int64_t levels) {
  uint32_t lcg = 1;
  for (int64_t k = 0; k < levels; ++k) {
    const int x = static_cast<int>(k / 14 % 628), row = static_cast<int>(k % 14);
    const uint8_t colour = level_colour(lcg, k);
    tape.pixel_put(display, x + 1, 314 - row, colour, k * 4870);
    tape.pixel_put(display, x, 300 - row, colour, k * 4870);
  }
}

void BM_TapeTakesALevel(benchmark::State& state) {
  machine::DisplayAdapter display;
  display.set_graphics_mode();
  machine::TapeSettings settings;
  settings.path = "/dev/null";
  settings.cycles_per_file = INT64_MAX;
  machine::TapeRecorder tape(settings);
  uint32_t lcg = 1;
  int64_t k = 0;
  for (auto _ : state) {
    const int x = static_cast<int>(k / 14 % 628), row = static_cast<int>(k % 14);
    const uint8_t colour = level_colour(lcg, k);
    tape.pixel_put(display, x + 1, 314 - row, colour, k * 4870);
    tape.pixel_put(display, x, 300 - row, colour, k * 4870);
    ++k;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TapeTakesALevel);

void BM_TapeWritesAnHourFile(benchmark::State& state) {
  machine::DisplayAdapter display;
  display.set_graphics_mode();
  machine::TapeSettings settings;
  settings.path = "/dev/null";
  settings.cycles_per_file = INT64_MAX;
  machine::TapeRecorder tape(settings);
  paint(tape, display, 3600 * 245);
  const std::string path = "/tmp/feldhell_tape_bench_" + std::to_string(::getpid()) + ".png";
  std::string error;
  for (auto _ : state) {
    if (!tape.save_copy(path, error)) state.SkipWithError(error.c_str());
  }
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f) {
    std::fseek(f, 0, SEEK_END);
    state.counters["file_bytes"] = static_cast<double>(std::ftell(f));
    std::fclose(f);
  }
  std::remove(path.c_str());
}
BENCHMARK(BM_TapeWritesAnHourFile)->Unit(benchmark::kMillisecond);

}  // namespace
