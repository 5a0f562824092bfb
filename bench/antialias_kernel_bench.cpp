// Making the card's anti-alias kernel, as every run with an input does once:
// at the usual working rate its rows come ready made; beside it, the same
// rows computed from the design (some 18,500 sines and Bessel sums), which
// is what a rate without ready-made rows costs at its start.
#include <benchmark/benchmark.h>

#include "machine/devices/soundblaster/analog_input.h"
#include "machine/dsp/antialias_kernel.h"

namespace {

void BM_AntialiasKernelReadyMade(benchmark::State& state) {
  for (auto _ : state) {
    machine::AntialiasKernel kernel(machine::AnalogInput::converted_rate_hz);
    benchmark::DoNotOptimize(kernel);
  }
}
BENCHMARK(BM_AntialiasKernelReadyMade)->Unit(benchmark::kMicrosecond);

void BM_AntialiasKernelComputed(benchmark::State& state) {
  const machine::AntialiasKernel kernel(machine::AnalogInput::converted_rate_hz);
  for (auto _ : state) benchmark::DoNotOptimize(kernel.computed_rows());
}
BENCHMARK(BM_AntialiasKernelComputed)->Unit(benchmark::kMicrosecond);

}  // namespace
