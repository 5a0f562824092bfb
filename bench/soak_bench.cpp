// The soak's receive speed: half an hour of machine time of the receive soak
// (generated noise and texts, the receive loop, the picture read back and
// every text checked) in machine-hours a host-second, against the generator
// of its audio alone, measured in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "machine/core/clock.h"
#include "soak_receive.h"

namespace {

constexpr double soak_hours = 0.5;

// Host seconds the generator takes for one soak's audio, for the share it has in the whole.
double generator_seconds_per_soak = 0;

double host_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void BM_SoakAudioGenerator(benchmark::State& state) {
  const soak::TextSchedule schedule = soak::TextSchedule::every(20, 180, {"CQ CQ DE Q9ZZX Q9ZZX K"});
  const double start_s = host_seconds();
  std::vector<float> block(4096);
  for (auto _ : state) {
    soak::NoisyHellSource source(schedule, machine::cycles_from_seconds(soak_hours * 3600), {});
    while (source.read(block.data(), block.size()) > 0) benchmark::DoNotOptimize(block.data());
  }
  generator_seconds_per_soak = (host_seconds() - start_s) / static_cast<double>(state.iterations());
  state.counters["machine_hours_per_host_s"] =
      benchmark::Counter(soak_hours * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SoakAudioGenerator)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

void BM_SoakReceive(benchmark::State& state) {
  soak::ReceiveOptions options;
  options.hours = soak_hours;
  const double start_s = host_seconds();
  for (auto _ : state) {
    const soak::ReceiveFigures f = soak::run_receive_soak(options);
    if (!f.glitches.empty()) state.SkipWithError(f.glitches.front().c_str());
  }
  const double seconds = (host_seconds() - start_s) / static_cast<double>(state.iterations());
  state.counters["machine_hours_per_host_s"] =
      benchmark::Counter(soak_hours * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  // How much of the soak's time its own audio takes.
  if (generator_seconds_per_soak > 0) state.counters["generator_share"] = generator_seconds_per_soak / seconds;
}
BENCHMARK(BM_SoakReceive)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace
