// The receive shift's cost for a second of a sound card's audio at 48 kHz,
// read in the blocks the card's stream takes (1024 frames): shifted by
// 150 Hz (the Hilbert FIR and the oscillator at every sample), beside its
// floor, the same audio through the stage without a shift (copied).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "machine/core/memory_audio.h"
#include "machine/radio/rx_shift.h"

namespace {

void shift_a_second(benchmark::State& state, double shift_hz) {
  constexpr double rate = 48000;
  std::vector<float> second(static_cast<size_t>(rate));
  for (size_t i = 0; i < second.size(); ++i)
    second[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 1000.0 * static_cast<double>(i) / rate));
  std::vector<float> block(1024);
  for (auto _ : state) {
    machine::RxShift shift(std::make_unique<machine::MemoryAudioSource>(second, rate, "memory"), shift_hz);
    while (const size_t n = shift.read(block.data(), block.size())) benchmark::DoNotOptimize(block[n - 1]);
  }
}

void BM_RxShiftSecondAt48kHz(benchmark::State& state) { shift_a_second(state, 150); }
BENCHMARK(BM_RxShiftSecondAt48kHz)->Unit(benchmark::kMicrosecond);

void BM_RxShiftSecondAt48kHzUnshifted(benchmark::State& state) { shift_a_second(state, 0); }
BENCHMARK(BM_RxShiftSecondAt48kHzUnshifted)->Unit(benchmark::kMicrosecond);

}  // namespace
