// Throughput of the capture spine in fast mode: the timer interrupt, the
// multiplexer, rxsampler's DSP port accesses, the sample ring and getdat.
// Reported as samples per host second and as a multiple of real time
// (2450 samples a second); the target is 2000x real time, 4.9 million a second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "machine/core/audio_io.h"
#include "machine/pc.h"
#include "machine/devices/soundblaster/analog_input.h"
#include "machine/devices/soundblaster/sb16.h"
#include "shell/program.h"
#include "soundcard/dsp.h"
#include "timing/timer.h"

namespace {

using machine::Pc;
using machine::PcConfig;

constexpr double realtime_samples_per_s = 2450.0;

// A card input that costs next to nothing, so that the spine itself is measured.
class RampInput : public machine::CardInputSignal {
 public:
  float adc_input_at(int64_t t_cycles) override { return static_cast<float>((t_cycles >> 4) % 200) - 100.0f; }
  bool consumed_by(int64_t) override { return false; }
};

// An endless 850 Hz tone at 8000 Hz, for the whole input path with resampling
// and filtering. 160 samples hold exactly 17 periods; the table keeps the
// source's own cost out of the measurement.
class ToneSource : public machine::AudioSource {
 public:
  ToneSource() {
    for (size_t i = 0; i < period_; ++i)
      table_[i] = 0.3f * static_cast<float>(std::sin(2.0 * M_PI * 850.0 * static_cast<double>(i) / 8000.0));
  }
  double rate_hz() const override { return 8000.0; }
  size_t read(float* out, size_t max_frames) override {
    for (size_t i = 0; i < max_frames; ++i) {
      out[i] = table_[n_];
      n_ = n_ + 1 == period_ ? 0 : n_ + 1;
    }
    return max_frames;
  }
  bool ended() const override { return false; }
  bool live() const override { return false; }
  std::string describe() const override { return "tone"; }

 private:
  static constexpr size_t period_ = 160;
  float table_[period_] = {};
  size_t n_ = 0;
};

void start_capture(Pc& m) {
  m.keyboard().set_interactive(true);   // idles never end the run for want of keys
  program_load();
  initdsp();
  outbuf = inbuf = 0;
  GRABTIMER();
  SETTIMERHANDLER(0, 2450, rxsampler);
}

void report(benchmark::State& state, int64_t samples) {
  state.counters["samples_per_s"] = benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate);
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(samples) / realtime_samples_per_s, benchmark::Counter::kIsRate);
}

// One machine second of capture per iteration, from the given card input.
void run_capture(benchmark::State& state, Pc& m, machine::CardInputSignal& input) {
  m.connect_card_input(input);
  start_capture(m);
  int64_t samples = 0;
  uint32_t sum = 0;
  for (auto _ : state) {
    for (int k = 0; k < 2450; ++k) sum += static_cast<uint32_t>(getdat());
    samples += 2450;
  }
  benchmark::DoNotOptimize(sum);
  RESETTIMER();
  report(state, samples);
}

void BM_CaptureSpine(benchmark::State& state) {
  Pc m{PcConfig{}};
  Pc::Scope scope(m);
  RampInput input;
  run_capture(state, m, input);
}
BENCHMARK(BM_CaptureSpine)->Unit(benchmark::kMillisecond);

// The same with the card's analogue input path in front: the anti-alias
// filter evaluated at each conversion's instant, and the mixer's gains.
void BM_CaptureWithAnalogInput(benchmark::State& state) {
  Pc m{PcConfig{}};
  Pc::Scope scope(m);
  machine::AnalogInput input(m.sound_card()->mixer(), machine::InputJack::mic, std::make_unique<ToneSource>());
  run_capture(state, m, input);
}
BENCHMARK(BM_CaptureWithAnalogInput)->Unit(benchmark::kMillisecond);

}  // namespace
