// What the FM synthesizer's fast rendering gains: the same register writes
// rendered fast and another way side by side in each iteration, for
//   - a keyed Feld Hell transmission (an 850 Hz tone keyed on and off by the
//     pixels of text-like columns, 245 half-pixels a second, with the
//     program's five writes to start the tone and one to stop it),
//   - a long silence (the voice loaded, never keyed),
//   - a held tone (the tune-up's carrier);
// first the synthesizer alone, then through the whole machine and the card's
// output path into a 48 kHz WAV file. The other way is every sample through
// the core, or (the *BesideNoReplay cases) the fast paths without the replay
// of a held tone, as they were before it.
//
// A minute of each. Counters: fast_ms and ref_ms per rendering (ref: the
// other way), gain = ref_ms / fast_ms, x_realtime of the fast rendering, and
// the shares of samples the silence fast-forward and the replays rendered
// instead of the core.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "machine/core/clock.h"
#include "machine/pc.h"
#include "machine/devices/opl/opl2.h"
#include "machine/devices/soundblaster/analog_output.h"
#include "machine/frontends/wav_file_sink.h"

namespace {

using machine::Opl2;

constexpr double rendered_s = 60.0;
constexpr int half_pixels_per_second = 245;

double now_s() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Column patterns of a made-up seven-row alphabet, bit 0 the bottom row; each
// row is sent as two half-pixels, a character's last column is blank.
constexpr uint8_t columns[][7] = {
    {0x7E, 0x09, 0x09, 0x09, 0x7E, 0x00, 0x00}, {0x7F, 0x49, 0x49, 0x49, 0x36, 0x00, 0x00},
    {0x3E, 0x41, 0x41, 0x41, 0x22, 0x00, 0x00}, {0x7F, 0x08, 0x08, 0x08, 0x7F, 0x00, 0x00},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, {0x01, 0x01, 0x7F, 0x01, 0x01, 0x00, 0x00},
    {0x3F, 0x40, 0x38, 0x40, 0x3F, 0x00, 0x00}, {0x46, 0x49, 0x49, 0x49, 0x31, 0x00, 0x00},
};
constexpr size_t character_count = std::size(columns);

// Whether half-pixel i of the transmission is lit.
bool lit(int64_t i) {
  const int64_t column = i / 14, row = (i % 14) / 2;
  return (columns[(column / 7) % character_count][column % 7] >> row) & 1;
}

// The program's sine voice on channel 0.
constexpr uint8_t voice[][2] = {{0x01, 0x20}, {0x20, 0x00}, {0x23, 0x21}, {0x40, 0x3F}, {0x43, 0x00}, {0x60, 0x00},
                                {0x63, 0xDF}, {0x80, 0x00}, {0x83, 0x0E}, {0xE0, 0x00}, {0xE3, 0x00}, {0xC0, 0x00}};
constexpr uint8_t tone_on[][2] = {{0x20, 0x00}, {0x23, 0x21}, {0x43, 0x00}, {0xA0, 0x2D}, {0xB0, 0x36}};
constexpr uint8_t tone_off[][2] = {{0xB0, 0x16}};

enum class Scenario { keyed, silence, held_tone };

// Calls write(reg, value, at_cycles) for every register write of the scenario
// in time order (a write goes no earlier than at_cycles), over `seconds`.
void play(Scenario scenario, double seconds, const std::function<void(uint8_t, uint8_t, int64_t)>& write) {
  for (const auto& r : voice) write(r[0], r[1], 0);
  if (scenario == Scenario::held_tone)
    for (const auto& r : tone_on) write(r[0], r[1], 0);
  if (scenario != Scenario::keyed) return;
  const auto half_pixels = static_cast<int64_t>(seconds * half_pixels_per_second);
  bool on = false;
  for (int64_t i = 0; i < half_pixels; ++i) {
    if (lit(i) == on) continue;
    on = !on;
    const int64_t at = i * machine::pit_input_hz / half_pixels_per_second;
    if (on)
      for (const auto& r : tone_on) write(r[0], r[1], at);
    else
      for (const auto& r : tone_off) write(r[0], r[1], at);
  }
}

// Takes every sample, rendering up to each register write as the card's output path does.
struct Sum : machine::FmAudioConsumer {
  Opl2* chip = nullptr;
  int64_t total = 0;
  void fm_output_due(int64_t now_cycles) override { chip->render_until(now_cycles); }
  void fm_audio(const int16_t* samples, size_t frames) override {
    for (size_t i = 0; i < frames; ++i) total += samples[i];
  }
};

struct Outcome {
  int64_t samples = 0, fast_forwarded = 0, replayed = 0;
};

// How the synthesizer renders.
enum class Rendering { fast, without_tone_replay, core };

void set_rendering(Opl2& opl, Rendering rendering) {
  opl.set_fast_rendering(rendering != Rendering::core);
  opl.set_tone_replay(rendering == Rendering::fast);
}

// The synthesizer alone: the writes at the program's pace (the address, six
// status reads, the data, 35 status reads), every sample to a consumer.
Outcome render_fm(Scenario scenario, Rendering rendering) {
  Opl2 opl;
  Sum sum;
  sum.chip = &opl;
  opl.set_consumer(&sum);
  set_rendering(opl, rendering);
  int64_t t = 0;
  play(scenario, rendered_s, [&](uint8_t reg, uint8_t value, int64_t at) {
    t = std::max(t, at);
    opl.write_port(Opl2::address_port, reg, t);
    t += 7;
    opl.write_port(Opl2::data_port, value, t);
    t += 36;
  });
  opl.render_until(machine::cycles_from_seconds(rendered_s));
  benchmark::DoNotOptimize(sum.total);
  return {opl.samples_rendered(), opl.samples_fast_forwarded(), opl.samples_replayed()};
}

// Through the machine into a WAV file, written through the ports as the program writes them.
Outcome render_wav(Scenario scenario, Rendering rendering) {
  const auto path = std::filesystem::temp_directory_path() / "fm_render_bench.wav";
  Outcome outcome;
  {
    machine::Pc m(machine::PcConfig{});
    machine::Pc::Scope scope(m);
    set_rendering(*m.fm(), rendering);
    std::string error;
    m.connect_audio_sink(machine::create_wav_file_sink(path.string(), 48000, error));
    machine::AnalogOutput* out = m.card_output();
    machine::Core& core = m.core();
    play(scenario, rendered_s, [&](uint8_t reg, uint8_t value, int64_t at) {
      if (core.now_cycles() < at) core.wait_cycles(at - core.now_cycles());
      core.port_out(Opl2::address_port, reg);
      for (int i = 0; i < 6; ++i) core.port_in(Opl2::address_port);
      core.port_out(Opl2::data_port, value);
      for (int i = 0; i < 35; ++i) core.port_in(Opl2::address_port);
    });
    out->finish(machine::cycles_from_seconds(rendered_s));
    benchmark::DoNotOptimize(out->frames_out());
    outcome = {m.fm()->samples_rendered(), m.fm()->samples_fast_forwarded(), m.fm()->samples_replayed()};
  }
  std::filesystem::remove(path);
  return outcome;
}

// Each iteration renders once fast and once the other way (in turns which
// goes first); the iteration's time is the two together.
void side_by_side(benchmark::State& state, const std::function<Outcome(Rendering)>& render, Rendering other) {
  double fast_s = 0, other_s = 0;
  Outcome fast;
  bool fast_first = true;
  for (auto _ : state) {
    double took_fast = 0, took_other = 0;
    for (const Rendering mode : fast_first ? std::array{Rendering::fast, other} : std::array{other, Rendering::fast}) {
      const double start = now_s();
      const Outcome o = render(mode);
      (mode == Rendering::fast ? took_fast : took_other) = now_s() - start;
      if (mode == Rendering::fast) fast = o;
    }
    fast_first = !fast_first;
    fast_s += took_fast;
    other_s += took_other;
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["fast_ms"] = 1000 * fast_s / n;
  state.counters["ref_ms"] = 1000 * other_s / n;
  state.counters["gain"] = other_s / fast_s;
  state.counters["x_realtime"] = rendered_s * n / fast_s;
  const auto total = static_cast<double>(fast.samples);
  state.counters["fast_share"] = static_cast<double>(fast.fast_forwarded) / total;
  state.counters["replay_share"] = static_cast<double>(fast.replayed) / total;
}

void BM_FmKeyedTransmission(benchmark::State& state) {
  side_by_side(state, [](Rendering r) { return render_fm(Scenario::keyed, r); }, Rendering::core);
}
BENCHMARK(BM_FmKeyedTransmission)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FmLongSilence(benchmark::State& state) {
  side_by_side(state, [](Rendering r) { return render_fm(Scenario::silence, r); }, Rendering::core);
}
BENCHMARK(BM_FmLongSilence)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FmHeldTone(benchmark::State& state) {
  side_by_side(state, [](Rendering r) { return render_fm(Scenario::held_tone, r); }, Rendering::core);
}
BENCHMARK(BM_FmHeldTone)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FmHeldToneBesideNoReplay(benchmark::State& state) {
  side_by_side(state, [](Rendering r) { return render_fm(Scenario::held_tone, r); }, Rendering::without_tone_replay);
}
BENCHMARK(BM_FmHeldToneBesideNoReplay)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_KeyedTransmissionToWav(benchmark::State& state) {
  side_by_side(state, [](Rendering r) { return render_wav(Scenario::keyed, r); }, Rendering::core);
}
BENCHMARK(BM_KeyedTransmissionToWav)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HeldToneToWavBesideNoReplay(benchmark::State& state) {
  side_by_side(state, [](Rendering r) { return render_wav(Scenario::held_tone, r); }, Rendering::without_tone_replay);
}
BENCHMARK(BM_HeldToneToWavBesideNoReplay)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
