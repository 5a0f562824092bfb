// The demo's radio path measured as a radio engineer would: the tone's
// frequency after the shift and what is left of the other sideband, the
// noise's power in 2500 Hz against the tone's, its whiteness, the fading's
// depth and pace, and that the same seed gives the same samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "machine/radio/demo_channel.h"

namespace {

constexpr double rate_hz = 8000.0;

std::vector<float> tone(double hz, double seconds, double amplitude = 0.8) {
  std::vector<float> out(static_cast<size_t>(seconds * rate_hz));
  for (size_t n = 0; n < out.size(); ++n)
    out[n] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(n) / rate_hz));
  return out;
}

// Power of the signal at one frequency, as the mean square of a tone there
// (a Hann-windowed Goertzel over the samples from..to, so that a strong tone
// a few hertz away does not leak into it).
double power_at(const std::vector<float>& x, double hz, size_t from = 0, size_t to = SIZE_MAX) {
  to = std::min(to, x.size());
  const double w = 2 * std::numbers::pi * hz / rate_hz, c = 2 * std::cos(w);
  const double len = static_cast<double>(to - from);
  double s1 = 0, s2 = 0, window_sum = 0;
  for (size_t n = from; n < to; ++n) {
    const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * (static_cast<double>(n - from) + 0.5) / len);
    window_sum += hann;
    const double s0 = hann * x[n] + c * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double re = s1 - s2 * std::cos(w), im = s2 * std::sin(w);
  return 2 * (re * re + im * im) / (window_sum * window_sum);
}

// The strongest frequency between lo and hi, to a hundredth of a hertz.
double peak_hz(const std::vector<float>& x, double lo, double hi) {
  double best = lo, best_power = -1;
  for (double step : {0.5, 0.05, 0.01}) {
    const double from = std::max(lo, best - 10 * step), to = best_power < 0 ? hi : std::min(hi, best + 10 * step);
    for (double f = from; f <= to; f += step) {
      const double p = power_at(x, f);
      if (p > best_power) {
        best_power = p;
        best = f;
      }
    }
  }
  return best;
}

app::ChannelSettings quiet() {
  app::ChannelSettings s;
  s.snr_db = 300;   // no noise to speak of
  s.fade_depth_db = 0;
  s.carrier_shift_hz = 0;
  return s;
}

TEST(DemoChannel, TheShiftMovesTheToneAndLeavesNoOtherSideband) {
  struct Case {
    double shift_hz;
  };
  const Case cases[] = {{8.0}, {-20.0}, {150.0}};
  const std::vector<float> in = tone(845.0, 8.0);
  for (const Case& c : cases) {
    app::ChannelSettings s = quiet();
    s.carrier_shift_hz = c.shift_hz;
    s.tone_peak = 0.5;
    const std::vector<float> out = app::pass_channel(in, 0.8, rate_hz, s);
    EXPECT_NEAR(peak_hz(out, 600, 1100), 845.0 + c.shift_hz, 0.02) << c.shift_hz;
    // The tone keeps its level; the mirror image and the unshifted tone are 50 dB down.
    const size_t settled = 400;   // past the filter's start
    const double wanted = power_at(out, 845.0 + c.shift_hz, settled);
    EXPECT_NEAR(10 * std::log10(wanted / (0.5 * 0.5 * 0.5)), 0.0, 0.1) << c.shift_hz;
    EXPECT_LT(10 * std::log10(power_at(out, 845.0 - c.shift_hz, settled) / wanted), -50.0) << c.shift_hz;
    EXPECT_LT(10 * std::log10(power_at(out, 845.0, settled) / wanted), -50.0) << c.shift_hz;
  }
}

TEST(DemoChannel, NoiseHasTheStatedPowerIn2500HzAndIsWhite) {
  for (double snr_db : {20.0, 8.0, 0.0}) {
    app::ChannelSettings s = quiet();
    s.snr_db = snr_db;
    s.tone_peak = 0.1;   // low, so that nothing clips
    const std::vector<float> in = tone(845.0, 20.0);
    const std::vector<float> out = app::pass_channel(in, 0.8, rate_hz, s);
    // Without a shift or a fade the tone passes as it was, scaled: the rest is the noise.
    std::vector<double> noise(out.size());
    double power = 0;
    for (size_t n = 0; n < out.size(); ++n) {
      noise[n] = out[n] - in[n] * (0.1 / 0.8);
      power += noise[n] * noise[n];
    }
    power /= static_cast<double>(out.size());
    const double in_band = power * app::noise_bandwidth_hz / (rate_hz / 2);
    EXPECT_NEAR(10 * std::log10(0.5 * 0.1 * 0.1 / in_band), snr_db, 0.05) << snr_db;
    // White: no correlation from one sample to the next few.
    for (int lag = 1; lag <= 4; ++lag) {
      double r = 0;
      for (size_t n = static_cast<size_t>(lag); n < noise.size(); ++n) r += noise[n] * noise[n - static_cast<size_t>(lag)];
      EXPECT_LT(std::fabs(r / static_cast<double>(noise.size()) / power), 0.01) << snr_db << " dB, lag " << lag;
    }
  }
}

TEST(DemoChannel, FadingIsSlowAndReachesItsDepth) {
  app::ChannelSettings s = quiet();
  s.fade_depth_db = 6;
  double lowest = 1, highest = 0, steepest_db = 0;
  double previous = app::fade_gain(s, 0);
  for (double t = 0.1; t < 300; t += 0.1) {
    const double g = app::fade_gain(s, t);
    lowest = std::min(lowest, g);
    highest = std::max(highest, g);
    steepest_db = std::max(steepest_db, std::fabs(20 * std::log10(g / previous)));
    previous = g;
  }
  EXPECT_LE(highest, 1.0);
  EXPECT_GT(20 * std::log10(highest), -0.1);
  EXPECT_GE(20 * std::log10(lowest), -6.0 - 1e-9);
  EXPECT_LT(20 * std::log10(lowest), -5.5);
  EXPECT_LT(steepest_db, 0.5) << "fading by more than half a decibel in a tenth of a second";

  // The tone through the channel follows the fade, window by window.
  s.tone_peak = 0.5;
  const std::vector<float> out = app::pass_channel(tone(845.0, 30.0), 0.8, rate_hz, s);
  for (double t = 1; t < 29; t += 2.3) {
    const size_t from = static_cast<size_t>(t * rate_hz), to = from + static_cast<size_t>(0.2 * rate_hz);
    const double amplitude = std::sqrt(2 * power_at(out, 845.0, from, to));
    EXPECT_NEAR(amplitude / (0.5 * app::fade_gain(s, t + 0.1)), 1.0, 0.02) << "at " << t << " s";
  }
}

TEST(DemoChannel, TheSameSeedGivesTheSameSamplesAndAnotherSeedOtherNoise) {
  app::ChannelSettings s;
  const std::vector<float> in = tone(845.0, 3.0);
  const std::vector<float> first = app::pass_channel(in, 0.8, rate_hz, s);
  EXPECT_EQ(first, app::pass_channel(in, 0.8, rate_hz, s));
  s.seed += 1;
  const std::vector<float> other = app::pass_channel(in, 0.8, rate_hz, s);
  ASSERT_EQ(other.size(), first.size());
  size_t differ = 0;
  for (size_t n = 0; n < first.size(); ++n) differ += first[n] != other[n];
  EXPECT_GT(differ, first.size() * 99 / 100);
}

TEST(DemoChannel, LoudPeaksAreClippedToFullScale) {
  app::ChannelSettings s = quiet();
  s.tone_peak = 1.5;
  const std::vector<float> out = app::pass_channel(tone(845.0, 1.0), 0.8, rate_hz, s);
  EXPECT_EQ(*std::max_element(out.begin(), out.end()), 1.0f);
  EXPECT_EQ(*std::min_element(out.begin(), out.end()), -1.0f);
}

TEST(DemoChannel, ClockErrorSetsTheSendersRate) {
  app::ChannelSettings s;
  s.clock_error_ppm = 500;
  EXPECT_DOUBLE_EQ(app::sender_rate_hz(8000, s), 8004.0);
  s.clock_error_ppm = -250;
  EXPECT_DOUBLE_EQ(app::sender_rate_hz(8000, s), 7998.0);
}

}  // namespace
