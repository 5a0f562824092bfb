// The card input's decimator alone: a minute of a 44.1 or 48 kHz recording
// brought down to its working rate (8820 or 8000 Hz) in the card's blocks of
// 1024 inputs. The minute is one second's samples over again, so that they
// come from the processor's caches, as the card's freshly read blocks do.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "machine/dsp/decimator.h"

namespace {

constexpr int seconds = 60;
constexpr size_t block = 1024;

// The card's design: flat to 1500 Hz, stopped from the working rate less 1500 Hz.
int factor_for(int rate_hz) { return rate_hz == 44100 ? 5 : 6; }
double stop_hz_for(int rate_hz) { return rate_hz / factor_for(rate_hz) - 1500.0; }

std::vector<float> recording(int rate_hz) {
  std::vector<float> x(static_cast<size_t>(rate_hz));
  for (size_t i = 0; i < x.size(); ++i)
    x[i] = static_cast<float>(0.4 * std::sin(2 * 3.14159265358979 * 850 * static_cast<double>(i) / rate_hz) *
                              ((i / 180) % 2));
  return x;
}

// Arg: the recording's rate.
void BM_CardInputDecimator(benchmark::State& state) {
  const int rate_hz = static_cast<int>(state.range(0));
  const std::vector<float> x = recording(rate_hz);
  std::vector<float> out;
  for (auto _ : state) {
    machine::Decimator d(rate_hz, factor_for(rate_hz), 1500, stop_hz_for(rate_hz), 86);
    for (int second = 0; second < seconds; ++second)
      for (size_t at = 0; at < x.size(); at += block) {
        out.clear();
        d.process(x.data() + at, std::min(block, x.size() - at), out);
        benchmark::DoNotOptimize(out.data());
      }
  }
  state.counters["x_realtime"] = benchmark::Counter(seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CardInputDecimator)->Arg(44100)->Arg(48000)->Unit(benchmark::kMillisecond);

}  // namespace
