// The WAV file's writing: a minute of 48 kHz audio handed to the sink a
// quarter of a second at a time (as a file output is brought up to date),
// beside the floor of writing the same samples' bytes to a file a second at a
// time with nothing else.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "machine/frontends/wav_file_sink.h"

namespace {

constexpr int rate_hz = 48000;
constexpr int seconds = 60;
constexpr size_t piece = rate_hz / 4;

std::vector<float> quarter_second() {
  std::vector<float> x(piece);
  for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(0.5 * std::sin(0.111 * static_cast<double>(i)));
  return x;
}

const std::filesystem::path path = std::filesystem::temp_directory_path() / "feldhell_wav_sink_bench.wav";

void BM_WavSinkMinute(benchmark::State& state) {
  const std::vector<float> audio = quarter_second();
  for (auto _ : state) {
    std::string error;
    auto sink = machine::create_wav_file_sink(path.string(), rate_hz, error);
    for (int k = 0; k < seconds * 4; ++k) sink->write(audio.data(), audio.size());
    sink->finish();
  }
  std::filesystem::remove(path);
  state.counters["x_realtime"] = benchmark::Counter(seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WavSinkMinute)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriteMinuteOfSampleBytes(benchmark::State& state) {
  std::vector<int16_t> second(rate_hz);
  for (size_t i = 0; i < second.size(); ++i) second[i] = static_cast<int16_t>(16000 * std::sin(0.111 * static_cast<double>(i)));
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (int s = 0; s < seconds; ++s)
      if (::write(fd, second.data(), second.size() * sizeof(int16_t)) < 0) state.SkipWithError("write failed");
    ::close(fd);
  }
  std::filesystem::remove(path);
  state.counters["x_realtime"] = benchmark::Counter(seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WriteMinuteOfSampleBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
