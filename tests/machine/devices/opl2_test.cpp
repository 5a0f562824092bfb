// The FM synthesizer: its sample clock, the sound of the sine voice the
// program uses (pitch, key-on timing, envelope), and detection by its timers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "machine/pc.h"
#include "fm_capture.h"
#include "machine/devices/opl/opl2.h"

namespace {

using machine::Pc;
using machine::PcConfig;
using machine::Opl2;

using Capture = test_support::FmCapture;

// The program's sine voice on channel 0, through the ports as the program writes it.
void load_sine_voice(Pc& m) {
  const uint8_t regs[][2] = {{0x01, 0x20}, {0x20, 0x00}, {0x23, 0x21}, {0x40, 0x3F}, {0x43, 0x00},
                             {0x60, 0x00}, {0x63, 0xDF}, {0x80, 0x00}, {0x83, 0x0E}, {0xE0, 0x00},
                             {0xE3, 0x00}, {0xC0, 0x00}};
  for (const auto& r : regs) {
    m.core().port_out(Opl2::address_port, r[0]);
    m.core().port_out(Opl2::data_port, r[1]);
  }
}
void write_reg(Pc& m, uint8_t reg, uint8_t value) {
  m.core().port_out(Opl2::address_port, reg);
  m.core().port_out(Opl2::data_port, value);
}
void key_on(Pc& m) {
  write_reg(m, 0xA0, 0x2D);
  write_reg(m, 0xB0, 0x36);
}
void key_off(Pc& m) { write_reg(m, 0xB0, 0x16); }

// Frequency from the positive-going zero crossings (interpolated) of x[from, to).
double crossing_frequency_hz(const std::vector<int16_t>& x, size_t from, size_t to) {
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t i = from + 1; i < to; ++i) {
    if (x[i - 1] < 0 && x[i] >= 0) {
      const double t = (i - 1) + static_cast<double>(-x[i - 1]) / (x[i] - x[i - 1]);
      if (first < 0) first = t;
      last = t;
      ++crossings;
    }
  }
  if (crossings < 2) return 0;
  return (crossings - 1) / (last - first) * Opl2::rate_hz;
}

TEST(Opl2SampleClock, SamplesFollowMachineTimeExactly) {
  // Sample k is at k * 72 * 1193181 / 3579545 cycles; samples_before(t) counts those < t.
  const __int128 num = 72 * static_cast<__int128>(machine::pit_input_hz), den = Opl2::chip_clock_hz;
  for (int64_t t : {int64_t{0}, int64_t{1}, int64_t{24}, int64_t{25}, int64_t{1193181}, int64_t{123456789},
                    machine::pit_input_hz * 86400}) {
    const int64_t k = Opl2::samples_before(t);
    if (k > 0) {
      EXPECT_LT(static_cast<__int128>(k - 1) * num, static_cast<__int128>(t) * den) << t;
    }
    EXPECT_GE(static_cast<__int128>(k) * num, static_cast<__int128>(t) * den) << t;
    EXPECT_LE(Opl2::sample_time_cycles(k) - t, 24) << t;
  }
  // No drift: an hour of machine time holds exactly 3579545 * 3600 / 72 samples.
  EXPECT_EQ(Opl2::samples_before(machine::pit_input_hz * 3600), 3579545LL * 3600 / 72);
}

TEST(Opl2Sound, SineVoiceAt850HzSettingSoundsAt845Hz) {
  Pc m(PcConfig{});
  Pc::Scope scope(m);
  Capture cap;
  cap.listen_to(*m.fm());
  load_sine_voice(m);
  key_on(m);
  m.core().advance(machine::pit_input_hz);   // one second
  m.fm()->render_until(m.core().now_cycles());
  ASSERT_GT(cap.samples.size(), 49000u);
  // Skip the attack; measure over the rest of the second.
  const double f = crossing_frequency_hz(cap.samples, 1000, cap.samples.size());
  EXPECT_NEAR(f, 845.1, 0.5);
  const int16_t peak = *std::max_element(cap.samples.begin() + 1000, cap.samples.end());
  EXPECT_GT(peak, 2000) << "the carrier sounds at full level";
}

TEST(Opl2Sound, SilentUntilKeyedAndAfterRelease) {
  Pc m(PcConfig{});
  Pc::Scope scope(m);
  Capture cap;
  cap.listen_to(*m.fm());
  load_sine_voice(m);
  write_reg(m, 0xA0, 0x2D);
  m.core().advance(machine::cycles_from_ms(20));
  m.fm()->render_until(m.core().now_cycles());
  const size_t before = cap.samples.size();
  write_reg(m, 0xB0, 0x36);
  m.core().advance(machine::cycles_from_ms(20));
  key_off(m);
  m.core().advance(machine::cycles_from_ms(30));
  m.fm()->render_until(m.core().now_cycles());
  ASSERT_GT(before, 900u);
  for (size_t i = 0; i < before; ++i) ASSERT_LE(std::abs(cap.samples[i]), 1) << i;
  // 30 ms after key-off (release rate 14) the channel is silent again.
  const size_t n = cap.samples.size();
  for (size_t i = n - 200; i < n; ++i) ASSERT_LE(std::abs(cap.samples[i]), 1) << i;
}

// The sine voice keyed on and off by direct writes at exact machine times.
struct KeyedTone {
  Opl2 chip;
  Capture cap;
  int64_t on_cycles, off_cycles;
  KeyedTone(int64_t on, int64_t off) : on_cycles(on), off_cycles(off) {
    cap.listen_to(chip);
    const uint8_t regs[][2] = {{0x01, 0x20}, {0x20, 0x00}, {0x23, 0x21}, {0x40, 0x3F}, {0x43, 0x00},
                               {0x60, 0x00}, {0x63, 0xDF}, {0x80, 0x00}, {0x83, 0x0E}, {0xE0, 0x00},
                               {0xE3, 0x00}, {0xC0, 0x00}, {0xA0, 0x2D}};
    int64_t t = 10;
    for (const auto& r : regs) {
      chip.write_port(Opl2::address_port, r[0], t++);
      chip.write_port(Opl2::data_port, r[1], t++);
    }
    chip.write_port(Opl2::address_port, 0xB0, on - 1);
    chip.write_port(Opl2::data_port, 0x36, on);
    chip.write_port(Opl2::address_port, 0xB0, off - 1);
    chip.write_port(Opl2::data_port, 0x16, off);
    chip.render_until(off + machine::cycles_from_ms(20));
  }
  // Exact time of a machine instant, in (fractional) output samples.
  static double in_samples(int64_t cycles) {
    return static_cast<double>(cycles) * Opl2::chip_clock_hz / (72.0 * machine::pit_input_hz);
  }
};

// The tone is A sin(w (n - origin)); w is the chip's phase step for block 5,
// F-number 557, multiplier 1. Fitted on the steady part after the attack.
struct SineFit {
  double w = 2 * M_PI * 557.0 * 32 / (1 << 20);
  double amplitude = 0, origin = 0;
  SineFit(const std::vector<int16_t>& x, size_t from, size_t periods) {
    const size_t n = static_cast<size_t>(periods * 2 * M_PI / w);
    double sa = 0, sb = 0;
    for (size_t i = from; i < from + n; ++i) {
      sa += x[i] * std::sin(w * i);
      sb += x[i] * std::cos(w * i);
    }
    amplitude = 2 * std::hypot(sa, sb) / n;
    origin = -std::atan2(sb, sa) / w;
  }
  // The envelope (0..1) at sample i, where the sine is far enough from zero.
  std::optional<double> envelope(const std::vector<int16_t>& x, size_t i) const {
    const double s = std::sin(w * (i - origin));
    if (std::fabs(s) < 0.4) return std::nullopt;
    return x[i] / (amplitude * s);
  }
};

TEST(Opl2Sound, KeyOnLandsAtTheSampleOfItsMachineTime) {
  // Key-on at machine times that fall at different places between two samples.
  for (int64_t on : {int64_t{100000}, int64_t{100008}, int64_t{100016}, int64_t{123457}, int64_t{600011}}) {
    KeyedTone tone(on, on + machine::cycles_from_ms(40));
    const size_t k0 = static_cast<size_t>(Opl2::samples_before(on));
    // A silent channel reads 0 or -1 (the sine's negative half at the lowest level).
    for (size_t i = 0; i < k0; ++i) ASSERT_LE(std::abs(tone.cap.samples[i]), 1) << "before key-on, at " << on;
    // The phase generator restarts at key-on: the tone's phase origin is the key-on instant.
    const SineFit fit(tone.cap.samples, k0 + 300, 20);
    const double period = 2 * M_PI / fit.w;
    const double offset = std::remainder(fit.origin - KeyedTone::in_samples(on), period);
    EXPECT_NEAR(offset, 0.0, 1.1) << on;
    EXPECT_NEAR(fit.amplitude, 4084, 40) << on;
  }
}

// Published OPL2 envelope times at 3.579545 MHz: at effective rate 4 the attack
// takes 2826.24 ms (0-100 %, 10-90 %: 1482.75 ms) and the decay over 96 dB
// 39280.64 ms (10-90 %: 8212.48 ms); each further 4 rate steps halve them and
// the two low bits shorten them by 4 / (4 + low bits). The sine voice: attack
// rate 13, release rate 14, no key-scale-rate bit, block 5 with F-number bit 9
// set: key scale (5 * 2 + 1) >> 2 = 2, so effective rates 54 and 58.
double published_ms(double rate4_ms, int rate) {
  return rate4_ms / std::pow(2.0, rate / 4 - 1) * 4.0 / (4 + rate % 4);
}

// Time (in samples) at which the envelope first reaches level, searching
// forward from from; interpolated between the two usable samples around it.
double first_time_at(const SineFit& fit, const std::vector<int16_t>& x, size_t from, size_t to, double level,
                     bool rising) {
  std::optional<std::pair<size_t, double>> prev;
  for (size_t i = from; i < to; ++i) {
    auto e = fit.envelope(x, i);
    if (!e) continue;
    if (rising ? *e >= level : *e <= level) {
      if (!prev) return static_cast<double>(i);
      return prev->first + (i - prev->first) * (level - prev->second) / (*e - prev->second);
    }
    prev = std::make_pair(i, *e);
  }
  return -1;
}

TEST(Opl2Sound, AttackAndReleaseFollowThePublishedRates) {
  const int64_t on = 200003, off = on + machine::cycles_from_ms(60);
  KeyedTone tone(on, off);
  const auto& x = tone.cap.samples;
  const size_t k0 = static_cast<size_t>(Opl2::samples_before(on));
  const size_t k1 = static_cast<size_t>(Opl2::samples_before(off));
  const SineFit fit(x, k0 + 300, 20);
  const double ms_per_sample = 1000.0 / Opl2::rate_hz;

  const double rise_10_90_ms = (first_time_at(fit, x, k0, k0 + 100, 0.9, true) -
                                first_time_at(fit, x, k0, k0 + 100, 0.1, true)) * ms_per_sample;
  // Full level is taken as -0.45 dB (0.95): the last two envelope steps fall
  // where the sine is too near zero to read the envelope.
  const double attack_ms = (first_time_at(fit, x, k0, k0 + 100, 0.95, true) - KeyedTone::in_samples(on)) *
                           ms_per_sample;
  // The attack lasts about 23 samples and moves in whole-sample steps.
  EXPECT_NEAR(rise_10_90_ms, published_ms(1482.75, 54), 0.30 * published_ms(1482.75, 54));
  EXPECT_NEAR(attack_ms, published_ms(2826.24, 54), 0.25 * published_ms(2826.24, 54));

  const double fall_10_90_ms = (first_time_at(fit, x, k1, k1 + 400, 0.1, false) -
                                first_time_at(fit, x, k1, k1 + 400, 0.9, false)) * ms_per_sample;
  EXPECT_NEAR(fall_10_90_ms, published_ms(8212.48, 58), 0.20 * published_ms(8212.48, 58));
  // The release is a straight line in dB: fit it between -3 dB and -40 dB and
  // extrapolate to the 96 dB that the decay time spans.
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  int n = 0;
  for (size_t i = k1; i < k1 + 400; ++i) {
    auto e = fit.envelope(x, i);
    if (!e || *e <= 0) continue;
    const double db = 20 * std::log10(*e);
    if (db > -3 || db < -40) continue;
    const double t = i * ms_per_sample;
    sx += t, sy += db, sxx += t * t, sxy += t * db, ++n;
  }
  ASSERT_GT(n, 20);
  const double slope_db_per_ms = (n * sxy - sx * sy) / (n * sxx - sx * sx);
  EXPECT_NEAR(96.0 / -slope_db_per_ms, published_ms(39280.64, 58), 0.15 * published_ms(39280.64, 58));
}

TEST(Opl2Sound, WaveformSelectionNeedsTheEnableBit) {
  // Waveform 1 (half sine) on the carrier: only with register 1 bit 5 set does
  // the negative half of each cycle go silent.
  for (const bool enabled : {false, true}) {
    Pc m(PcConfig{});
    Pc::Scope scope(m);
    Capture cap;
    cap.listen_to(*m.fm());
    load_sine_voice(m);
    write_reg(m, 0x01, enabled ? 0x20 : 0x00);
    write_reg(m, 0xE3, 0x01);
    key_on(m);
    m.core().advance(machine::cycles_from_ms(50));
    m.fm()->render_until(m.core().now_cycles());
    const int16_t lowest = *std::min_element(cap.samples.begin() + 500, cap.samples.end());
    if (enabled)
      EXPECT_GE(lowest, -2);
    else
      EXPECT_LT(lowest, -2000);
  }
}

uint8_t status(Pc& m) { return m.core().port_in(Opl2::address_port); }

TEST(Opl2Timers, DetectionByTimerOneStillWorks) {
  // The detection sequence through the ports: flags clear, then timer 1 with
  // preset 0xFF (80 us) expires during 125 status reads.
  Pc m(PcConfig{});
  Pc::Scope scope(m);
  Capture cap;
  cap.listen_to(*m.fm());
  write_reg(m, 4, 0x60);
  write_reg(m, 4, 0x80);
  EXPECT_EQ(status(m) & 0xE0, 0x00);
  write_reg(m, 2, 0xFF);
  write_reg(m, 4, 0x21);
  const int64_t started = m.core().now_cycles();
  int reads_until_set = -1;
  for (int i = 0; i < 125; ++i)
    if ((status(m) & 0xE0) == 0xC0 && reads_until_set < 0) reads_until_set = i;
  EXPECT_EQ(status(m) & 0xE0, 0xC0);
  // 80 us is 95.5 cycles; each read costs one.
  EXPECT_NEAR(reads_until_set, 95, 2) << (m.core().now_cycles() - started);
  write_reg(m, 4, 0x60);
  write_reg(m, 4, 0x80);
  EXPECT_EQ(status(m) & 0xE0, 0x00);
  // Timer writes make no sound.
  m.fm()->render_until(m.core().now_cycles());
  EXPECT_TRUE(std::all_of(cap.samples.begin(), cap.samples.end(), [](int16_t s) { return std::abs(s) <= 1; }));
}

TEST(Opl2Timers, NoSynthesizerReadsFF) {
  PcConfig config;
  config.opl_present = false;
  Pc m(config);
  Pc::Scope scope(m);
  EXPECT_EQ(m.fm(), nullptr);
  write_reg(m, 4, 0x21);
  EXPECT_EQ(m.core().port_in(Opl2::address_port), 0xFF);
  EXPECT_EQ(m.core().port_in(Opl2::data_port), 0xFF);
}

}  // namespace
