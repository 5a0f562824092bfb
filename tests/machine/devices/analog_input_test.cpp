// The card's analogue input: what the DSP sees of a synthetic source when it
// samples at the timer's interrupt times, measured with a single-bin DFT.
#include <gtest/gtest.h>

#include <sndfile.h>
#include <unistd.h>

#include <bit>
#include <climits>
#include <cstdio>
#include <cmath>
#include <filesystem>
#include <complex>
#include <limits>
#include <map>
#include <memory>
#include <numbers>
#include <vector>

#include "machine/core/clock.h"
#include "tone_source.h"
#include "machine/devices/soundblaster/analog_input.h"
#include "machine/dsp/antialias_kernel.h"
#include "machine/dsp/antialias_kernel_tables.h"
#include "machine/dsp/kaiser_window.h"
#include "machine/devices/soundblaster/sb16.h"
#include "machine/frontends/audio_file_source.h"

namespace {

using machine::AnalogInput;
using machine::AudioSource;
using machine::InputJack;
using machine::Sb16Mixer;

constexpr int64_t tick_cycles = 487;   // the program's timer divisor for 2450 Hz
constexpr double dsp_rate = static_cast<double>(machine::pit_input_hz) / tick_cycles;
constexpr double pi = std::numbers::pi;

using test_support::ToneSource;

// The DSP's view: one value per timer interrupt, from sample `from` to `to`.
std::vector<double> sample_ticks(AnalogInput& in, int64_t from, int64_t to) {
  std::vector<double> v;
  v.reserve(static_cast<size_t>(to - from));
  for (int64_t k = from; k < to; ++k) v.push_back(in.adc_input_at(k * tick_cycles));
  return v;
}

// Amplitude of the component at f (Hz) in samples taken at dsp_rate, Hann-windowed.
double amplitude_at(const std::vector<double>& x, double f) {
  std::complex<double> acc = 0.0;
  double wsum = 0.0;
  const size_t n = x.size();
  for (size_t i = 0; i < n; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2.0 * pi * static_cast<double>(i) / static_cast<double>(n));
    acc += w * x[i] * std::polar(1.0, -2.0 * pi * f * static_cast<double>(i) / dsp_rate);
    wsum += w;
  }
  return 2.0 * std::abs(acc) / wsum;
}

// Where a tone at f lands after sampling at dsp_rate.
double alias_of(double f) {
  double a = std::fmod(f, dsp_rate);
  return a > dsp_rate / 2 ? dsp_rate - a : a;
}

double db(double ratio) { return 20.0 * std::log10(ratio); }

// The start-up mixer state of the program: all inputs into both sampling
// channels, AGC off, levels and gains as at power-on.
void program_startup(Sb16Mixer& m) {
  m.write(0x3C, 0x00);
  m.write(0x3D, 0x19);
  m.write(0x3E, 0x19);
  m.write(0x43, 0x01);
}

// Amplitude in ADC steps that the DSP sees of a tone at f, after settling.
double seen_amplitude(Sb16Mixer& mixer, InputJack jack, double rate, double f, double amp) {
  AnalogInput in(mixer, jack, std::make_unique<ToneSource>(rate, f, amp, 3.0));
  const auto x = sample_ticks(in, 490, 490 + 4900);
  return amplitude_at(x, alias_of(f));
}

// A region of the mask: tones from min_hz to max_hz (below the source's
// Nyquist frequency) in steps of step_hz must be seen between min_db and
// max_db of the calibrated level.
struct MaskRegion {
  double min_hz, max_hz, step_hz;
  double min_db, max_db;
};

class SpectralMask : public ::testing::TestWithParam<double> {};

TEST_P(SpectralMask, PassBandFlatAndImagesRejectedThroughSampling) {
  const double rate = GetParam();
  Sb16Mixer mixer;
  program_startup(mixer);
  const double amp = 0.4;
  const double expected = 128.0 * amp;   // full scale fills the ADC in the start-up state
  const MaskRegion regions[] = {
      {600, 1000, 25, -0.5, 0.5},      // the receive band around 850 Hz
      {850, 850, 1, -0.1, 0.1},        // the Feld Hell tone itself
      {1500, 5000, 53, -INFINITY, -60},     // everything that folds onto the receive band
      {1600, 1600, 1, -INFINITY, -60},      // the images of 850 Hz at 2450 Hz
      {3300, 3300, 1, -INFINITY, -60},
      {4050, 4050, 1, -INFINITY, -60},
      {5000, 48000, 331, -INFINITY, -60},   // up to the source's Nyquist frequency
  };
  for (const MaskRegion& r : regions) {
    for (double f = r.min_hz; f <= r.max_hz && f < rate / 2; f += r.step_hz) {
      const double rel = db(seen_amplitude(mixer, InputJack::mic, rate, f, amp) / expected);
      EXPECT_GE(rel, r.min_db) << f << " Hz at " << rate << " Hz";
      EXPECT_LE(rel, r.max_db) << f << " Hz at " << rate << " Hz";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(SourceRates, SpectralMask,
                         ::testing::Values(8000.0, 22050.0, 22222.0, 44100.0, 48000.0, 96000.0));

// Rates in the direct range are used as they are; a whole multiple of one is
// decimated to the lowest such rate from 8 kHz up; anything else resampled to 8 kHz.
TEST(AnalogInput, WorkingRateIsTheSourcesOwnOrAWholeFractionOfIt) {
  const struct {
    double source_hz;
    int working_hz;
  } cases[] = {{6000, 6000},   {8000, 8000},   {11025, 11025}, {12000, 12000}, {16000, 8000},
               {22050, 11025}, {24000, 8000},  {44100, 8820},  {48000, 8000},  {88200, 8820},
               {96000, 8000},  {192000, 8000}, {13001, 8000},  {22222, 11111}, {44101, 8000},  {5000, 8000},
               {8000.5, 8000}, {0, 8000}};
  for (const auto& c : cases) EXPECT_EQ(AnalogInput::working_rate_for(c.source_hz), c.working_hz) << c.source_hz;
}

TEST(AntialiasKernel, EveryRowMeetsTheMaskAtEveryWorkingRate) {
  for (double rate : {6000.0, 8000.0, 11025.0, 12000.0}) {
    const machine::AntialiasKernel k(rate);
    for (int phase : {0, 1, 77, 128, 200, machine::AntialiasKernel::phases}) {
      for (double hz = 0; hz <= 1000; hz += 25) EXPECT_NEAR(db(k.magnitude_at(hz, phase)), 0.0, 0.05) << hz << " Hz at " << rate;
      for (double hz = 1500; hz <= rate / 2; hz += 17) EXPECT_LT(db(k.magnitude_at(hz, phase)), -66.0) << hz << " Hz at " << rate;
    }
  }
}

// Each row is its weights divided by their sum, to the last bit, however the
// table is made (half its rows are the others' mirror images, the Bessel
// sums run four at a time): every decoded value rests on these floats. The
// weights here are the windowed sinc written out, one Bessel sum at a time.
TEST(AntialiasKernel, EveryRowIsItsWeightsOverTheirSumExactly) {
  using K = machine::AntialiasKernel;
  for (double rate : {8000.0, 8820.0, 11025.0}) {
    const K k(rate);
    const int n = k.taps(), centre = k.before_point() - 1;
    const double beta = machine::kaiser_beta(K::stop_attenuation_db), i0_beta = machine::bessel_i0(beta);
    const double half = n / 2.0, cutoff = 0.5 * (K::pass_edge_hz + K::stop_edge_hz) / rate;
    auto weight = [&](double d) {
      if (std::fabs(d) >= half) return 0.0;
      const double x = 2.0 * std::numbers::pi * cutoff * d;
      const double sinc = d == 0.0 ? 1.0 : std::sin(x) / x;
      const double r = d / half;
      const double window = machine::bessel_i0(beta * std::sqrt(1.0 - r * r)) / i0_beta;
      return 2.0 * cutoff * sinc * window;
    };
    for (int q = 0; q <= K::phases; ++q) {
      const double frac = static_cast<double>(q) / K::phases;
      std::vector<double> w(static_cast<size_t>(n));
      double sum = 0;
      for (int j = 0; j < n; ++j) sum += w[static_cast<size_t>(j)] = weight(j - centre - frac);
      for (int j = 0; j < n; ++j) {
        std::vector<float> x(static_cast<size_t>(n), 0.0f);
        x[static_cast<size_t>(j)] = 1.0f;
        ASSERT_EQ(k.apply(x.data(), q), static_cast<float>(w[static_cast<size_t>(j)] / sum))
            << "row " << q << ", tap " << j << " at " << rate << " Hz";
      }
    }
  }
}

// The ready-made rows (antialias_kernel_tables.cpp) are those the kernel
// computes from its design, to the last bit, and the usual working rate has
// them, as does the one 44.1 kHz recordings come down to; a kernel whose
// design differs from a table's computes its own.
TEST(AntialiasKernel, ReadyMadeRowsAreTheComputedOnesToTheLastBit) {
  using K = machine::AntialiasKernel;
  EXPECT_TRUE(K(machine::AnalogInput::converted_rate_hz).ready_made());
  EXPECT_TRUE(K(machine::AnalogInput::working_rate_for(44100.0)).ready_made());
  EXPECT_FALSE(K(9000.0).ready_made());
  ASSERT_FALSE(machine::antialias_kernel_tables().empty());
  for (const machine::AntialiasKernelTable& t : machine::antialias_kernel_tables()) {
    const K k(t.rate_hz);
    ASSERT_TRUE(k.ready_made()) << t.rate_hz << " Hz: the table is not of the kernel's design; remake it";
    ASSERT_EQ(t.taps, k.taps());
    const std::vector<float> computed = k.computed_rows();
    ASSERT_EQ(computed.size(), static_cast<size_t>(K::phases + 1) * static_cast<size_t>(k.taps()));
    for (size_t i = 0; i < computed.size(); ++i)
      ASSERT_EQ(std::bit_cast<uint32_t>(t.rows[i]), std::bit_cast<uint32_t>(computed[i]))
          << t.rate_hz << " Hz, row " << i / static_cast<size_t>(k.taps()) << ", tap " << i % static_cast<size_t>(k.taps());
  }
}

TEST(AntialiasKernel, RowsAreTheContinuousKernelAtTheirInstant) {
  // Row q is the kernel at q / phases of the way between two samples, so the
  // last row is the first moved on by one sample.
  const machine::AntialiasKernel k(8000.0);
  std::vector<float> impulse(static_cast<size_t>(k.taps()) + 1, 0.0f);
  const int centre = k.before_point() - 1;
  impulse[static_cast<size_t>(centre)] = 1.0f;
  double norm = 0;
  for (int j = 0; j < k.taps(); ++j) norm += k.weight(j - centre - 0.25);
  for (int j = 0; j < k.taps(); ++j) {
    std::vector<float> x(static_cast<size_t>(k.taps()), 0.0f);
    x[static_cast<size_t>(j)] = 1.0f;
    EXPECT_NEAR(k.apply(x.data(), machine::AntialiasKernel::phases / 4), k.weight(j - centre - 0.25) / norm, 1e-6) << j;
  }
  EXPECT_NEAR(k.apply(impulse.data(), machine::AntialiasKernel::phases), k.apply(impulse.data() + 1, 0), 1e-7);
  EXPECT_EQ(k.taps() % 8, 0);
}

TEST(AnalogInput, ValueMadeAheadIsTheValueAtTheInstant) {
  // Two inputs from the same source: one is given the chance to work ahead at
  // every halt, the other not. The DSP sees the same values at even
  // intervals, and where the guess is wrong: a slightly longer interval, a
  // short one after a long one (the guess lies 9 ms too far ahead, past the
  // point the buffer is trimmed to), and a pause of seconds.
  Sb16Mixer mixer;
  program_startup(mixer);
  for (double rate : {8000.0, 11025.0, 44100.0}) {
    AnalogInput ahead(mixer, InputJack::mic, std::make_unique<ToneSource>(rate, 850, 0.7, 30.0));
    AnalogInput plain(mixer, InputJack::mic, std::make_unique<ToneSource>(rate, 850, 0.7, 30.0));
    int64_t t = 1000;
    for (int k = 0; k < 6000; ++k) {
      ahead.before_halt();
      const int64_t step = k % 1000 == 999 ? 3 * machine::pit_input_hz : k % 3 == 1 ? 10738 : k % 7 == 0 ? 501 : 487;
      t += step;
      ASSERT_EQ(ahead.adc_input_at(t), plain.adc_input_at(t)) << k << " at " << rate;
    }
  }
}

TEST(AnalogInput, DspCodeMadeAheadIsTheCodeOfTheValueAtTheInstant) {
  // The DSP's codes of an input that works ahead at every halt against the
  // codes of the values of one that does not, while the mixer changes: the
  // microphone's level up to clipping and back, the AGC off and on, the
  // microphone switched out of both channels and in again, between and in
  // the middle of the conversions made ahead, and an irregular interval now and then.
  struct Change {
    int at;
    uint8_t reg, value;
  };
  const Change changes[] = {{700, 0x3A, 0xF8}, {701, 0x3A, 0xF8}, {1300, 0x43, 0x01}, {2100, 0x3D, 0x00},
                            {2101, 0x3E, 0x00}, {2600, 0x3D, 0x19}, {2600, 0x3E, 0x19}, {3000, 0x3A, 0x00},
                            {3333, 0x43, 0x00}};
  for (double rate : {8000.0, 44100.0}) {
    SCOPED_TRACE(rate);
    Sb16Mixer mixer;
    program_startup(mixer);
    AnalogInput ahead(mixer, InputJack::mic, std::make_unique<ToneSource>(rate, 850, 0.7, 30.0));
    AnalogInput plain(mixer, InputJack::mic, std::make_unique<ToneSource>(rate, 850, 0.7, 30.0));
    machine::Sb16 card(0x220);
    card.set_input(&ahead);
    std::map<int, int> codes_seen;
    int64_t t = 1000;
    for (int k = 0; k < 4000; ++k) {
      for (const Change& c : changes)
        if (c.at == k) mixer.write(c.reg, c.value);
      ahead.before_halt();
      t += k % 500 == 499 ? 10738 : k % 97 == 0 ? 501 : 487;
      const int code = card.sample_input(t);
      ASSERT_EQ(code, machine::CardInputSignal::adc_code(plain.adc_input_at(t))) << "conversion " << k;
      ++codes_seen[code];
    }
    EXPECT_GT(codes_seen[0] + codes_seen[255], 0) << "clipped codes were among them";
    EXPECT_GT(codes_seen[128], 100) << "so were the switched-off input's";
  }
}

TEST(AnalogInput, InterpolationFollowsTheExactMachineTime) {
  // A 850 Hz tone sampled at two interleaved sets of times must agree with
  // the sine at those times (after the filter's delay) to a small fraction of a step.
  Sb16Mixer mixer;
  program_startup(mixer);
  AnalogInput in(mixer, InputJack::mic, std::make_unique<ToneSource>(48000, 850, 0.5, 2.0));
  std::vector<double> t, v;
  for (int64_t c = machine::pit_input_hz / 2; c < machine::pit_input_hz; c += 137) {
    t.push_back(machine::seconds_from_cycles(c));
    v.push_back(in.adc_input_at(c));
  }
  // Fit amplitude and phase by least squares on sin and cos at 850 Hz.
  double ss = 0, cc = 0, sc = 0, vs = 0, vc = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    const double s = std::sin(2 * pi * 850 * t[i]), c = std::cos(2 * pi * 850 * t[i]);
    ss += s * s; cc += c * c; sc += s * c; vs += v[i] * s; vc += v[i] * c;
  }
  const double det = ss * cc - sc * sc;
  const double a = (vs * cc - vc * sc) / det, b = (vc * ss - vs * sc) / det;
  double worst = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    const double fit = a * std::sin(2 * pi * 850 * t[i]) + b * std::cos(2 * pi * 850 * t[i]);
    worst = std::max(worst, std::fabs(fit - v[i]));
  }
  EXPECT_NEAR(std::hypot(a, b), 64.0, 64.0 * 0.06);
  // Between working samples (8000 Hz after the decimator, wT = 0.668 at
  // 850 Hz) a linear interpolation would stray by up to A (wT)^2 / 8, 3.6
  // steps, and the nearest sample by A wT / 2, 21 steps; the filter's value
  // at the instant stays well below one step of the ADC.
  EXPECT_LT(worst, 0.2) << "the value between working samples strays from the tone";
}


// Amplitude at 850 Hz in ADC steps per unit of source amplitude.
double seen_gain(Sb16Mixer& mixer, InputJack jack, double amp) {
  return seen_amplitude(mixer, jack, 48000, 850, amp) / amp;
}

TEST(AnalogInput, MixerLevelsSwitchesAndGainsScaleTheSignal) {
  struct Reg {
    uint8_t index, value;
  };
  struct Case {
    const char* what;
    InputJack jack;
    std::vector<Reg> regs;
    double db;   // against the program's start-up state; NAN: silence
  };
  const Case cases[] = {
      {"mic level +1 step", InputJack::mic, {{0x3A, 0x08}}, 2.0},
      {"mic level 10", InputJack::mic, {{0x3A, 0x50}}, 20.0},
      {"mic level 0 dB", InputJack::mic, {{0x3A, 0xF8}}, 62.0},
      {"mic level ignores bits 2..0", InputJack::mic, {{0x3A, 0x7F}}, 30.0},
      {"input gain x2", InputJack::mic, {{0x3F, 0x40}, {0x40, 0x40}}, 6.02},
      {"input gain x4", InputJack::mic, {{0x3F, 0x80}, {0x40, 0x80}}, 12.04},
      {"input gain x8", InputJack::mic, {{0x3F, 0xC0}, {0x40, 0xC0}}, 18.06},
      {"input gain x2 left only: the channels are averaged", InputJack::mic, {{0x3F, 0x40}}, 3.52},
      {"mic into the left channel only", InputJack::mic, {{0x3E, 0x18}}, -6.02},
      {"mic switched off", InputJack::mic, {{0x3D, 0x18}, {0x3E, 0x18}}, NAN},
      {"line levels +1 step", InputJack::line, {{0x38, 0x08}, {0x39, 0x08}}, 2.0},
      {"line left level 0 dB", InputJack::line, {{0x38, 0xF8}}, 55.99},
      {"line right switched off", InputJack::line, {{0x3D, 0x11}, {0x3E, 0x11}}, -6.02},
      {"line switched off", InputJack::line, {{0x3D, 0x01}, {0x3E, 0x01}}, NAN},
      {"line ignores the mic level", InputJack::line, {{0x3A, 0xF8}}, 0.0},
      {"mic ignores the line levels", InputJack::mic, {{0x38, 0xF8}, {0x39, 0xF8}}, 0.0},
      {"mixer reset: power-on switches", InputJack::mic, {{0x00, 0x00}, {0x43, 0x01}}, 0.0},
  };
  for (const Case& c : cases) {
    Sb16Mixer ref;
    program_startup(ref);
    const double amp_ref = 0.25;
    const double g_ref = seen_gain(ref, c.jack, amp_ref);
    Sb16Mixer m;
    program_startup(m);
    for (const Reg& r : c.regs) m.write(r.index, r.value);
    if (std::isnan(c.db)) {
      AnalogInput in(m, c.jack, std::make_unique<ToneSource>(48000, 850, 0.9, 1.0));
      for (double v : sample_ticks(in, 0, 2450)) ASSERT_EQ(v, 0.0) << c.what;
      continue;
    }
    // Keep the expected output near 30 steps, clear of clipping.
    const double amp = amp_ref * std::pow(10.0, -c.db / 20.0);
    EXPECT_NEAR(db(seen_gain(m, c.jack, amp) / g_ref), c.db, 0.5) << c.what;
    EXPECT_NEAR(db(machine::mixer_input_gain(m, c.jack) / machine::mixer_input_gain(ref, c.jack)), c.db, 0.01)
        << c.what;
  }
}

TEST(AnalogInput, StartUpLevelShowsAnOrdinaryRecordingClearly) {
  // Peaks at -6 and -12 dBFS, mic level 0, AGC off, gain x1.
  Sb16Mixer m;
  program_startup(m);
  for (const auto& [dbfs, lo, hi] : {std::tuple{-6.0, 55.0, 70.0}, std::tuple{-12.0, 28.0, 36.0}}) {
    const double a = seen_amplitude(m, InputJack::mic, 44100, 850, std::pow(10.0, dbfs / 20.0));
    EXPECT_GT(a, lo) << dbfs;
    EXPECT_LT(a, hi) << dbfs;
  }
}

TEST(AnalogInput, MixerChangesTakeEffectAtOnce) {
  Sb16Mixer m;
  program_startup(m);
  AnalogInput in(m, InputJack::mic, std::make_unique<ToneSource>(48000, 850, 0.1, 3.0));
  const double before = amplitude_at(sample_ticks(in, 2450, 4900), alias_of(850));
  m.write(0x3A, 0x30);   // level 6: +12 dB
  const double after = amplitude_at(sample_ticks(in, 4900, 7350), alias_of(850));
  EXPECT_NEAR(db(after / before), 12.0, 0.5);
  m.write(0x3D, 0x18);
  m.write(0x3E, 0x18);
  for (double v : sample_ticks(in, 7350, 7400)) EXPECT_EQ(v, 0.0);
}

TEST(AnalogInput, AgcBringsALoudInputDownAndAWeakOneUpSlowly) {
  Sb16Mixer m;
  program_startup(m);
  m.write(0x43, 0x00);   // AGC on
  // Loud for 2 s, then 30 dB weaker.
  auto* src = new ToneSource(48000, 850, 0.8, 8.0);
  src->change_at(2.0, 0.8 * std::pow(10.0, -30.0 / 20.0));
  AnalogInput in(m, InputJack::mic, std::unique_ptr<AudioSource>(src));
  const double first = amplitude_at(sample_ticks(in, 0, 25), alias_of(850));
  const double settled = amplitude_at(sample_ticks(in, 2450, 4900), alias_of(850));
  EXPECT_GT(first, 40.0) << "the AGC starts at unity gain";
  // Held at about -20 dB of full scale at the jack: 12.8 steps.
  EXPECT_NEAR(settled, 12.8, 1.5);
  EXPECT_NEAR(db(in.agc_gain()), db(0.1 / 0.8), 1.0);
  // After the drop the gain climbs back only slowly (1 s release) to its +12 dB limit.
  sample_ticks(in, 4900, 4900 + 245);   // 0.1 s after the drop
  EXPECT_LT(in.agc_gain(), 0.5);
  sample_ticks(in, 5145, 4900 + 5 * 2450);
  EXPECT_NEAR(db(in.agc_gain()), 12.0, 1.0);
  // Switched off, the signal passes at the fixed gain again.
  m.write(0x43, 0x01);
  const double off = amplitude_at(sample_ticks(in, 17150, 19600), alias_of(850));
  EXPECT_NEAR(off, 128 * 0.8 * std::pow(10.0, -30.0 / 20.0), 0.3);
  EXPECT_EQ(in.agc_gain(), 1.0);
}

TEST(AnalogInput, AgcDoesNotActOnTheLineInput) {
  Sb16Mixer m;
  program_startup(m);
  m.write(0x43, 0x00);
  const double a = seen_amplitude(m, InputJack::line, 48000, 850, 0.4);
  EXPECT_NEAR(a, 128 * 0.4, 0.5);
}

TEST(AnalogInput, ClipsAtTheAdc) {
  Sb16Mixer m;
  program_startup(m);
  m.write(0x3A, 0xF8);
  machine::Sb16 card(0x220);
  AnalogInput in(m, InputJack::mic, std::make_unique<ToneSource>(48000, 850, 0.5, 1.0));
  card.set_input(&in);
  int lo = 255, hi = 0;
  for (int64_t k = 0; k < 2450; ++k) {
    const int v = card.sample_input(k * tick_cycles);
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 255);
}

TEST(AnalogInput, ToneArrivesAfterOnlyTheFilterDelay) {
  Sb16Mixer m;
  program_startup(m);
  for (double rate : {8000.0, 44100.0, 96000.0}) {
    auto* src = new ToneSource(rate, 850, 0.0, 2.0);
    src->change_at(1.0, 0.5);
    AnalogInput in(m, InputJack::mic, std::unique_ptr<AudioSource>(src));
    int64_t first = -1;
    for (int64_t c = 0; c < 2 * machine::pit_input_hz && first < 0; c += 10)
      if (std::fabs(in.adc_input_at(c)) > 32.0) first = c;
    const double late_ms = (machine::seconds_from_cycles(first) - 1.0) * 1000.0;
    EXPECT_GT(late_ms, 0.0) << rate;
    EXPECT_LT(late_ms, 5.0) << rate;
  }
}

TEST(AnalogInput, FileIsConsumedAfterItsEndAndTail) {
  Sb16Mixer m;
  program_startup(m);
  AnalogInput in(m, InputJack::mic, std::make_unique<ToneSource>(44100, 850, 0.5, 1.0));
  const int64_t end = machine::pit_input_hz;   // the last sample
  EXPECT_FALSE(in.consumed_by(0));
  EXPECT_FALSE(in.consumed_by(end / 2));
  EXPECT_GT(std::fabs(in.adc_input_at(end / 2 + 100)), 0.0);
  EXPECT_FALSE(in.consumed_by(end + machine::cycles_from_seconds(AnalogInput::tail_seconds / 2)));
  const int64_t after = end + machine::cycles_from_seconds(AnalogInput::tail_seconds + 0.001);
  EXPECT_TRUE(in.consumed_by(after));
  // The tail has died away and the input rests at zero.
  for (int64_t c = after; c < after + 10000; c += 487) EXPECT_LT(std::fabs(in.adc_input_at(c)), 0.01);
}

TEST(AnalogInput, FileIsConsumedEvenWhenNothingSamplesIt) {
  Sb16Mixer m;
  AnalogInput in(m, InputJack::mic, std::make_unique<ToneSource>(8000, 850, 0.5, 600.0));
  EXPECT_FALSE(in.consumed_by(machine::cycles_from_seconds(599.0)));
  EXPECT_TRUE(in.consumed_by(machine::cycles_from_seconds(601.0)));
}

TEST(AnalogInput, LiveSourceNeverBlocksAndIsNeverConsumed) {
  Sb16Mixer m;
  program_startup(m);
  auto* src = new ToneSource(48000, 850, 0.5, 100.0, /*live=*/true);
  AnalogInput in(m, InputJack::mic, std::unique_ptr<AudioSource>(src));
  // Nothing captured yet: zero.
  for (int64_t k = 0; k < 100; ++k) EXPECT_EQ(in.adc_input_at(k * tick_cycles), 0.0f);
  EXPECT_FALSE(in.consumed_by(machine::cycles_from_seconds(200.0)));
  // The device starts at tick 2450 and delivers 10 ms blocks as time passes;
  // its audio plays from then on, a little behind.
  const int64_t from = 2450, stop = from + 2450;
  std::vector<double> x;
  for (int64_t k = from; k < stop; ++k) {
    src->make_available(((k - from) * 48000 / 2450) / 480 * 480 + 480);
    x.push_back(in.adc_input_at(k * tick_cycles));
  }
  EXPECT_NEAR(amplitude_at(std::vector<double>(x.begin() + 300, x.end()), alias_of(850)), 64.0, 1.0);
  // Starved, the last value is held.
  const float held = in.adc_input_at((stop + 300) * tick_cycles);
  for (int64_t k = stop + 301; k < stop + 350; ++k) EXPECT_EQ(in.adc_input_at(k * tick_cycles), held);
  EXPECT_FALSE(in.consumed_by((stop + 350) * tick_cycles));
  // A late backlog of two seconds is not played two seconds late: only its newest part plays.
  src->make_available(48000 + 96000);
  const int64_t resume = stop + 2450;
  std::vector<double> tail;
  for (int64_t k = resume; k < resume + 490; ++k) tail.push_back(in.adc_input_at(k * tick_cycles));
  EXPECT_GT(amplitude_at(std::vector<double>(tail.begin(), tail.begin() + 100), alias_of(850)), 30.0);
  EXPECT_EQ(tail.back(), tail[tail.size() - 2]) << "only the newest 50 ms of the backlog are kept";
}

TEST(AnalogInput, StereoFlacFileReachesTheDsp) {
  const auto dir = std::filesystem::temp_directory_path() / ("feldhell_analog_input_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "tone.flac").string();
  SF_INFO info{};
  info.samplerate = 44100;
  info.channels = 2;
  info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  std::vector<float> frames(2 * 44100 * 2);
  for (size_t i = 0; i < frames.size() / 2; ++i)
    frames[2 * i] = static_cast<float>(0.5 * std::sin(2 * pi * 850.0 * i / 44100.0));   // left only
  sf_writef_float(f, frames.data(), 44100 * 2);
  sf_close(f);
  std::string error;
  auto src = machine::open_audio_file(path, error);
  ASSERT_NE(src, nullptr) << error;
  Sb16Mixer m;
  program_startup(m);
  AnalogInput in(m, InputJack::line, std::move(src));
  const double a = amplitude_at(sample_ticks(in, 490, 490 + 2450), alias_of(850));
  EXPECT_NEAR(a, 128 * 0.25, 0.5) << "one channel of two at half the level";
  EXPECT_TRUE(in.consumed_by(machine::cycles_from_seconds(2.1)));
  std::filesystem::remove_all(dir);
}

// A source whose frames at given indexes are replaced by given values: NaN
// and infinities, or zeros for a reference.
class OverwrittenSource : public AudioSource {
 public:
  OverwrittenSource(std::unique_ptr<AudioSource> inner, std::map<int64_t, float> values)
      : inner_(std::move(inner)), values_(std::move(values)) {}
  double rate_hz() const override { return inner_->rate_hz(); }
  size_t read(float* out, size_t max_frames) override {
    const size_t n = inner_->read(out, max_frames);
    for (auto it = values_.lower_bound(pos_); it != values_.end() && it->first < pos_ + static_cast<int64_t>(n); ++it)
      out[it->first - pos_] = it->second;
    pos_ += static_cast<int64_t>(n);
    return n;
  }
  bool ended() const override { return inner_->ended(); }
  bool live() const override { return inner_->live(); }
  std::string describe() const override { return "overwritten " + inner_->describe(); }

 private:
  std::unique_ptr<AudioSource> inner_;
  std::map<int64_t, float> values_;
  int64_t pos_ = 0;
};

// Non-finite values at the first and last frames, scattered through a tone,
// and a run of them; for the reference, zeros at the same frames.
std::map<int64_t, float> non_finite_frames(int64_t frames, bool zeros) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  std::map<int64_t, float> v{{0, nan}, {frames / 5, inf}, {frames / 2, -inf}, {frames / 2 + 1, nan}, {frames - 1, inf}};
  for (int64_t k = 0; k < 50; ++k) v[frames * 7 / 10 + k] = k % 3 == 0 ? nan : k % 3 == 1 ? inf : -inf;
  if (zeros)
    for (auto& [frame, value] : v) value = 0.0f;
  return v;
}

// A float WAV of an 850 Hz tone with the frames' values in every channel.
void write_float_wav(const std::string& path, int rate_hz, int channels, int64_t frames,
                     const std::map<int64_t, float>& values) {
  SF_INFO info{};
  info.samplerate = rate_hz;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  std::vector<float> data(static_cast<size_t>(frames * channels));
  for (int64_t n = 0; n < frames; ++n) {
    const auto found = values.find(n);
    const float x = found != values.end() ? found->second
                                          : static_cast<float>(0.5 * std::sin(2 * pi * 850.0 * n / rate_hz));
    for (int c = 0; c < channels; ++c) data[static_cast<size_t>(n * channels + c)] = x;
  }
  ASSERT_EQ(sf_writef_float(f, data.data(), frames), frames);
  ASSERT_EQ(sf_close(f), 0);
}

TEST(AnalogInput, NonFiniteSamplesInAFloatRecordingAreSilence) {
  // The DSP must see exactly what it sees of the same recording with zeros
  // in their place: nothing undefined, and nothing spread by the resampler
  // or held by the AGC.
  struct Case {
    const char* what;
    int rate_hz;
    int channels;
    bool agc;
  };
  const Case cases[] = {
      {"8000 Hz mono, used at its own rate", 8000, 1, false},
      {"44100 Hz mono, decimated, AGC on", 44100, 1, true},
      {"48000 Hz stereo, decimated", 48000, 2, false},
      {"22222 Hz mono, resampled", 22222, 1, false},
      {"11025 Hz stereo, AGC on", 11025, 2, true},
  };
  const auto dir = std::filesystem::temp_directory_path() / ("feldhell_non_finite_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  for (const Case& c : cases) {
    const int64_t frames = c.rate_hz;   // one second
    const std::string bad_path = (dir / "bad.wav").string(), ref_path = (dir / "ref.wav").string();
    write_float_wav(bad_path, c.rate_hz, c.channels, frames, non_finite_frames(frames, false));
    write_float_wav(ref_path, c.rate_hz, c.channels, frames, non_finite_frames(frames, true));
    std::string error;
    auto bad_source = machine::open_audio_file(bad_path, error);
    ASSERT_NE(bad_source, nullptr) << error;
    auto ref_source = machine::open_audio_file(ref_path, error);
    ASSERT_NE(ref_source, nullptr) << error;
    Sb16Mixer m;
    program_startup(m);
    if (c.agc) m.write(0x43, 0x00);
    AnalogInput bad(m, InputJack::mic, std::move(bad_source));
    AnalogInput ref(m, InputJack::mic, std::move(ref_source));
    machine::Sb16 bad_card(0x220), ref_card(0x220);
    bad_card.set_input(&bad);
    ref_card.set_input(&ref);
    for (int64_t k = 0; k < 2450 + 245; ++k) {
      const int64_t t = k * tick_cycles;
      const float v = bad.adc_input_at(t);
      ASSERT_EQ(v, ref.adc_input_at(t)) << c.what << ", tick " << k;
      ASSERT_EQ(static_cast<int>(bad_card.sample_input(t)), static_cast<int>(ref_card.sample_input(t)))
          << c.what << ", tick " << k;
      ASSERT_EQ(bad.agc_gain(), ref.agc_gain()) << c.what << ", tick " << k;
    }
    EXPECT_TRUE(bad.consumed_by(machine::cycles_from_seconds(1.1))) << c.what;
    EXPECT_EQ(bad.non_finite_samples(), non_finite_frames(frames, false).size()) << c.what;
    EXPECT_EQ(ref.non_finite_samples(), 0u) << c.what;
  }
  std::filesystem::remove_all(dir);
}

TEST(AnalogInput, NonFiniteSamplesFromALiveDeviceAreSilence) {
  Sb16Mixer m;
  program_startup(m);
  m.write(0x43, 0x00);   // AGC on
  const int64_t frames = 48000;
  auto make = [&](bool zeros, ToneSource*& tone) {
    tone = new ToneSource(48000, 850, 0.5, 2.0, /*live=*/true);
    return std::make_unique<AnalogInput>(
        m, InputJack::mic,
        std::make_unique<OverwrittenSource>(std::unique_ptr<AudioSource>(tone), non_finite_frames(frames, zeros)));
  };
  ToneSource *bad_tone = nullptr, *ref_tone = nullptr;
  auto bad = make(false, bad_tone);
  auto ref = make(true, ref_tone);
  for (int64_t k = 0; k < 2450 + 245; ++k) {
    const int64_t available = (k * 48000 / 2450) / 480 * 480 + 480;   // 10 ms blocks as time passes
    bad_tone->make_available(available);
    ref_tone->make_available(available);
    const float v = bad->adc_input_at(k * tick_cycles);
    ASSERT_EQ(v, ref->adc_input_at(k * tick_cycles)) << "tick " << k;
  }
  EXPECT_EQ(bad->non_finite_samples(), non_finite_frames(frames, false).size());
  EXPECT_EQ(ref->non_finite_samples(), 0u);
}

// A signal at the card's input that holds one value.
class FixedSignal : public machine::CardInputSignal {
 public:
  explicit FixedSignal(float v) : v_(v) {}
  float adc_input_at(int64_t) override { return v_; }
  bool consumed_by(int64_t) override { return true; }

 private:
  float v_;
};

TEST(AnalogInput, DspConvertsAnyInputToADefinedStep) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float input;
    int step;
  } cases[] = {
      {0.0f, 128},   {0.49f, 128},  {0.5f, 129},    {-0.5f, 128},     {-0.51f, 127}, {126.4f, 254},
      {126.5f, 255}, {500.0f, 255}, {-127.5f, 1},   {-128.0f, 0},     {-900.0f, 0},  {inf, 255},
      {-inf, 0},     {std::numeric_limits<float>::quiet_NaN(), 128},
  };
  for (const auto& c : cases) {
    FixedSignal signal(c.input);
    machine::Sb16 card(0x220);
    card.set_input(&signal);
    EXPECT_EQ(static_cast<int>(card.sample_input(0)), c.step) << c.input;
  }
}

TEST(AnalogInput, DspCodesMadeAheadAtTheAdcsLimitsAreTheCodesOfTheirValues) {
  // The codes the card takes ready made, finished two values at a time,
  // against the codes of the values of an input that makes nothing ahead:
  // a tone driven into clipping at both ends, and absurd samples whose
  // filtered sums overflow to infinities and NaN (read as the zero level),
  // at intervals that break the runs made ahead now and then (so that runs
  // of odd and even lengths are finished).
  const float big = std::numeric_limits<float>::max();
  const struct {
    const char* name;
    bool absurd;
    uint8_t mic_level;
  } cases[] = {{"clipping tone", false, 0xF8}, {"overflowing sums", true, 0xC0}, {"tone at the start-up level", false, 0x00}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sb16Mixer mixer;
    program_startup(mixer);
    mixer.write(0x3A, c.mic_level);
    mixer.write(0x43, 0x01);   // the AGC off: the level stays where it is set
    auto source = [&] {
      std::map<int64_t, float> values;
      if (c.absurd)
        for (int64_t n = 0; n < 8000; ++n) values[n] = n % 2 ? big : -big;
      return std::make_unique<OverwrittenSource>(std::make_unique<ToneSource>(8000.0, 850, 0.9, 2.0), values);
    };
    AnalogInput ahead(mixer, InputJack::mic, source());
    AnalogInput plain(mixer, InputJack::mic, source());
    machine::Sb16 card(0x220);
    card.set_input(&ahead);
    std::map<int, int> codes_seen;
    int64_t t = 1000;
    for (int k = 0; k < 4000; ++k) {
      ahead.before_halt();
      t += k % 61 == 60 ? 1461 : k % 89 == 0 ? 500 : tick_cycles;
      const int code = card.sample_input(t);
      ASSERT_EQ(code, machine::CardInputSignal::adc_code(plain.adc_input_at(t))) << "conversion " << k;
      ++codes_seen[code];
    }
    if (c.mic_level == 0xF8) {
      EXPECT_GT(std::min(codes_seen[0], codes_seen[255]), 100) << "it clipped at both ends";
    }
    if (c.absurd) {
      EXPECT_GT(codes_seen[128], 100) << "NaN read as the zero level";
    }
    if (c.mic_level == 0x00) {
      EXPECT_GT(codes_seen.size(), 100u) << "the tone took many codes";
    }
  }
}

TEST(AnalogInput, SamplesAtTheEdgeOfTheFloatRangeStayDefined) {
  // Finite but absurd: the filter's sums overflow. Switched off, the input
  // must rest at zero; switched on, it clips.
  const float big = std::numeric_limits<float>::max();
  for (double rate : {8000.0, 44100.0}) {
    for (bool on : {false, true}) {
      Sb16Mixer m;
      program_startup(m);
      if (!on) {
        m.write(0x3D, 0x18);
        m.write(0x3E, 0x18);
      }
      std::map<int64_t, float> values;
      for (int64_t n = 0; n < static_cast<int64_t>(rate); ++n) values[n] = n % 2 ? big : -big;
      AnalogInput in(m, InputJack::mic,
                     std::make_unique<OverwrittenSource>(std::make_unique<ToneSource>(rate, 850, 0.5, 1.0), values));
      for (int64_t k = 0; k < 2450; ++k) {
        const float v = in.adc_input_at(k * tick_cycles);
        ASSERT_TRUE(on ? v >= -128.0f && v <= 127.0f : v == 0.0f) << v << " at tick " << k << ", " << rate << " Hz";
      }
      EXPECT_EQ(in.non_finite_samples(), 0u);
    }
  }
}

}  // namespace
