// The card's analogue input: cost of one second of machine time (2450 DSP
// samples) from a source at common rates, and of decoding a WAV file into it.
// A 10-minute recording must pass through the whole machine at about 1000x
// real time, so this path should stay well under 1 ms per machine second.
#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <numbers>
#include <vector>

#include "machine/devices/soundblaster/analog_input.h"
#include "machine/frontends/audio_file_source.h"

namespace {

using machine::AnalogInput;
using machine::AudioSource;

// One second of an 850 Hz tone, repeated, without computing sines in the loop.
class LoopSource : public AudioSource {
 public:
  LoopSource(double rate, double seconds, double amplitude = 0.3)
      : rate_(rate), total_(static_cast<int64_t>(rate * seconds)) {
    for (int i = 0; i < static_cast<int>(rate); ++i)
      table_.push_back(static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * 850.0 * i / rate)));
  }
  double rate_hz() const override { return rate_; }
  size_t read(float* out, size_t max_frames) override {
    size_t n = 0;
    while (n < max_frames && pos_ < total_) {
      out[n++] = table_[static_cast<size_t>(pos_ % static_cast<int64_t>(table_.size()))];
      ++pos_;
    }
    return n;
  }
  bool ended() const override { return pos_ >= total_; }
  bool live() const override { return false; }
  std::string describe() const override { return "loop"; }

 private:
  double rate_;
  int64_t total_, pos_ = 0;
  std::vector<float> table_;
};

constexpr int64_t tick_cycles = 487;
constexpr int64_t ticks_per_second = 2450;

void start_up(machine::Sb16Mixer& m, bool agc) {
  m.write(0x3D, 0x19);
  m.write(0x3E, 0x19);
  m.write(0x43, agc ? 0x00 : 0x01);
}

// Items are machine seconds.
void BM_MachineSecondFromSource(benchmark::State& state) {
  const double rate = static_cast<double>(state.range(0));
  const bool agc = state.range(1) != 0;
  machine::Sb16Mixer mixer;
  start_up(mixer, agc);
  AnalogInput in(mixer, machine::InputJack::mic, std::make_unique<LoopSource>(rate, 1e6));
  int64_t tick = 0;
  float sum = 0;
  for (auto _ : state) {
    for (int64_t k = 0; k < ticks_per_second; ++k, ++tick) sum += in.adc_input_at(tick * tick_cycles);
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
  // Pc seconds per wall-clock second: the speed-up over real time.
  state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MachineSecondFromSource)
    ->ArgsProduct({{8000, 44100, 48000, 96000}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// Digital silence must cost no more than a tone (no subnormal arithmetic).
void BM_MachineSecondOfSilence(benchmark::State& state) {
  machine::Sb16Mixer mixer;
  start_up(mixer, state.range(0) != 0);
  AnalogInput in(mixer, machine::InputJack::mic, std::make_unique<LoopSource>(44100, 1e6, 0.0));
  int64_t tick = 0;
  float sum = 0;
  for (auto _ : state) {
    for (int64_t k = 0; k < ticks_per_second; ++k, ++tick) sum += in.adc_input_at(tick * tick_cycles);
  }
  benchmark::DoNotOptimize(sum);
  state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MachineSecondOfSilence)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A 60-second 16-bit stereo WAV at 44100 Hz, decoded and sampled to its end.
void BM_WavFileMinute(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() / ("feldhell_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "minute.wav").string();
  {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    std::vector<float> frames(2 * 44100);
    for (size_t i = 0; i < 44100; ++i)
      frames[2 * i] = frames[2 * i + 1] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 850.0 * i / 44100));
    for (int s = 0; s < 60; ++s) sf_writef_float(f, frames.data(), 44100);
    sf_close(f);
  }
  for (auto _ : state) {
    std::string error;
    machine::Sb16Mixer mixer;
    start_up(mixer, false);
    AnalogInput in(mixer, machine::InputJack::mic, machine::open_audio_file(path, error));
    float sum = 0;
    int64_t tick = 0;
    while (!in.consumed_by(tick * tick_cycles)) sum += in.adc_input_at(tick++ * tick_cycles);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 60);   // machine seconds
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(state.iterations() * 60), benchmark::Counter::kIsRate);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_WavFileMinute)->Unit(benchmark::kMillisecond);

}  // namespace
