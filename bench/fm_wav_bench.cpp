// A minute of keyed transmission rendered to a WAV file in fast mode, the
// whole output path as a run uses it: a keyed 850 Hz tone at 245 toggles a
// second, written through the board's ports as the program keys it (five
// register writes to start, one to stop, with the status-read waits), through
// the card's output path into a 48 kHz WAV file. The same workload since the
// machine became a board, so that the two can be compared side by side.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "machine/devices/opl/opl2.h"
#include "machine/devices/soundblaster/analog_output.h"
#include "machine/frontends/wav_file_sink.h"
#include "machine/pc.h"
#include "machine/radio/transmit_filter.h"

namespace {

void set_reg(machine::Pc& m, uint8_t reg, uint8_t value) {
  m.core().port_out(machine::Opl2::address_port, reg);
  for (int i = 0; i < 6; ++i) m.core().port_in(machine::Opl2::address_port);
  m.core().port_out(machine::Opl2::data_port, value);
  for (int i = 0; i < 35; ++i) m.core().port_in(machine::Opl2::address_port);
}

// A minute of the tone keyed every half pixel, or (keyed false) of the voice
// loaded and never keyed; with filtered, through the transmit filter at its
// default width, as a run writes it by default; at rate_hz (49716: the chip's
// own rate, without the resampler).
void minute_to_wav(benchmark::State& state, bool keyed, bool filtered = false, int rate_hz = 48000) {
  const auto path = std::filesystem::temp_directory_path() / "fm_wav_bench.wav";
  const double seconds = 60.0;
  for (auto _ : state) {
    machine::Pc m(machine::PcConfig{});
    machine::Pc::Scope scope(m);
    std::string error;
    std::unique_ptr<machine::AudioSink> sink = machine::create_wav_file_sink(path.string(), rate_hz, error);
    if (filtered)
      sink = std::make_unique<machine::TransmitFilter>(std::move(sink), machine::TransmitFilterShape::default_width_hz);
    m.connect_audio_sink(std::move(sink));
    const uint8_t voice[][2] = {{0x01, 0x20}, {0x20, 0x00}, {0x23, 0x21}, {0x40, 0x3F}, {0x43, 0x00},
                                {0x60, 0x00}, {0x63, 0xDF}, {0x80, 0x00}, {0x83, 0x0E}, {0xE0, 0x00},
                                {0xE3, 0x00}, {0xC0, 0x00}};
    for (const auto& r : voice) set_reg(m, r[0], r[1]);
    const int64_t toggles = static_cast<int64_t>(seconds * 245);
    for (int64_t i = 0; keyed && i < toggles; ++i) {
      const int64_t at = i * machine::pit_input_hz * 10 / 2450;   // one half-pixel each
      if (m.core().now_cycles() < at) m.core().wait_cycles(at - m.core().now_cycles());
      if (i % 2 == 0) {
        set_reg(m, 0x20, 0x00);
        set_reg(m, 0x23, 0x21);
        set_reg(m, 0x43, 0x00);
        set_reg(m, 0xA0, 0x2D);
        set_reg(m, 0xB0, 0x36);
      } else {
        set_reg(m, 0xB0, 0x16);
      }
    }
    m.card_output()->finish(machine::cycles_from_seconds(seconds));
    benchmark::DoNotOptimize(m.card_output()->frames_out());
  }
  std::filesystem::remove(path);
  state.counters["x_realtime"] =
      benchmark::Counter(seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_KeyedMinuteToWav(benchmark::State& state) { minute_to_wav(state, true); }
BENCHMARK(BM_KeyedMinuteToWav)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_KeyedMinuteToWavFiltered(benchmark::State& state) { minute_to_wav(state, true, true); }
BENCHMARK(BM_KeyedMinuteToWavFiltered)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_KeyedMinuteToWavAtTheChipsRate(benchmark::State& state) { minute_to_wav(state, true, false, 49716); }
BENCHMARK(BM_KeyedMinuteToWavAtTheChipsRate)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_IdleMinuteToWav(benchmark::State& state) { minute_to_wav(state, false); }
BENCHMARK(BM_IdleMinuteToWav)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
