// The waterfall's analysis of a second of a sound card's audio at 48 kHz, in
// the blocks the card's stream reads (1024 frames): the decimating low-pass
// to 6 kHz alone, and with the 25 spectrum lines made from it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "machine/dsp/decimating_low_pass.h"
#include "machine/radio/waterfall_analysis.h"

namespace {

constexpr double rate = 48000;

std::vector<float> a_second() {
  std::vector<float> second(static_cast<size_t>(rate));
  for (size_t i = 0; i < second.size(); ++i)
    second[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 1000.0 * static_cast<double>(i) / rate));
  return second;
}

void BM_WaterfallDecimationSecondAt48kHz(benchmark::State& state) {
  const std::vector<float> second = a_second();
  machine::DecimatingLowPass filter(rate, 8, machine::WaterfallAnalysis::top_hz,
                                    rate / 8 - machine::WaterfallAnalysis::top_hz);
  std::vector<float> out;
  for (auto _ : state) {
    out.clear();
    for (size_t at = 0; at < second.size(); at += 1024)
      filter.process(second.data() + at, std::min<size_t>(1024, second.size() - at), out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_WaterfallDecimationSecondAt48kHz)->Unit(benchmark::kMicrosecond);

void BM_WaterfallAnalysisSecondAt48kHz(benchmark::State& state) {
  const std::vector<float> second = a_second();
  machine::WaterfallAnalysis analysis(rate);
  std::vector<float> line(machine::WaterfallAnalysis::columns);
  for (auto _ : state) {
    for (size_t at = 0; at < second.size(); at += 1024) {
      analysis.add(second.data() + at, std::min<size_t>(1024, second.size() - at));
      while (analysis.lines_due() > 0) analysis.next_line(line.data());
    }
    benchmark::DoNotOptimize(line.data());
  }
}
BENCHMARK(BM_WaterfallAnalysisSecondAt48kHz)->Unit(benchmark::kMicrosecond);

}  // namespace
