// The input clock's estimator on conversions made here: a tone keyed at
// random half-pixels on a grid that runs a known amount fast or slow against
// the conversions, mistuned, in noise; and signals that must give no estimate.
#include "machine/radio/clock_estimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <random>
#include <vector>

#include "machine/core/clock.h"

namespace {

using machine::ClockEstimator;

constexpr int rate_hz = 8000;      // the working rate the positions count in
constexpr int64_t dsp_interval_cycles = 487;

// A Hell-like signal: each half-pixel on or off at random (three in ten on),
// the half-pixels lasting ten conversion intervals / (1 + ppm 1e-6), each
// edge a ramp of 1 ms about its instant (as a keyed transmitter's is, so that
// the conversions see where it lies between them), the tone's power against
// white noise in 2500 Hz at snr_db.
struct Signal {
  double ppm = 0.0;
  double tone_hz = 850.0;
  double snr_db = INFINITY;
  bool keyed = true;         // false: the tone held on
  double amplitude = 0.5;    // 0: noise alone
  uint32_t seed = 1;
};

// Feeds conversions to an estimator as the DSP makes them, one signal after
// another, from where the last left off.
class Conversions {
 public:
  explicit Conversions(ClockEstimator& estimator, int64_t interval_cycles = dsp_interval_cycles)
      : estimator_(estimator), interval_cycles_(interval_cycles) {}

  // Runs for `seconds`; the time (machine seconds) of the first estimate it brought, if any.
  std::optional<double> run(const Signal& s, double seconds) {
    std::mt19937 rng(s.seed);
    std::bernoulli_distribution on(0.3);
    std::normal_distribution<double> gauss(0.0, 1.0);
    const double tone_power = 0.5 * s.amplitude * s.amplitude;
    const double reference_power = s.amplitude > 0 ? tone_power : 0.125;
    const double sigma = std::isinf(s.snr_db) ? 0.0
                                              : std::sqrt(reference_power / std::pow(10.0, s.snr_db / 10.0) * 1225.0 / 2500.0);
    const double half_pixel_s = 10.0 * static_cast<double>(interval_cycles_) / machine::pit_input_hz / (1.0 + s.ppm * 1e-6);
    const double start_s = machine::seconds_from_cycles(t_cycles_);
    std::vector<double> bits(static_cast<size_t>(seconds / half_pixel_s) + 3);
    for (double& b : bits) b = s.keyed ? on(rng) : 1.0;
    constexpr double ramp_s = 0.001;
    std::optional<double> first;
    for (int64_t n = 0; n < static_cast<int64_t>(seconds * machine::pit_input_hz / interval_cycles_); ++n) {
      t_cycles_ += interval_cycles_;
      const double t_s = machine::seconds_from_cycles(t_cycles_);
      const double at = (t_s - start_s) / half_pixel_s;
      const size_t k = static_cast<size_t>(at) + 1;   // bits[0] comes before the start
      const double into_s = (at - std::floor(at)) * half_pixel_s;
      double envelope = bits[k];
      if (into_s < ramp_s / 2) envelope += (bits[k - 1] - bits[k]) * (0.5 - into_s / ramp_s);
      else if (half_pixel_s - into_s < ramp_s / 2) envelope += (bits[k + 1] - bits[k]) * (0.5 - (half_pixel_s - into_s) / ramp_s);
      const double tone = envelope * s.amplitude * std::sin(2 * std::numbers::pi * s.tone_hz * t_s);
      const double value = tone + sigma * gauss(rng);
      if (estimator_.add(t_cycles_, t_cycles_ * rate_hz, static_cast<float>(value)) && !first) first = t_s;
    }
    return first;
  }

 private:
  ClockEstimator& estimator_;
  int64_t interval_cycles_;
  int64_t t_cycles_ = 0;
};

TEST(ClockEstimator, FindsTheClockErrorOfAKeyedTone) {
  struct Case {
    const char* what;
    Signal signal;
    double seconds;
    double within_ppm;
  };
  const Case cases[] = {
      {"no error", {0.0}, 20, 2},
      {"fast", {1000.0}, 20, 2},
      {"slow", {-1000.0}, 20, 2},
      {"a little fast", {37.0}, 20, 2},
      {"near the top of the range", {2800.0}, 20, 3},
      {"near the bottom of the range", {-2800.0}, 20, 3},
      {"tuned 50 Hz low", {400.0, 800.0}, 20, 3},
      {"tuned 50 Hz high", {-400.0, 900.0}, 20, 3},
      {"10 dB SNR", {650.0, 850.0, 10.0}, 60, 10},
      {"3 dB SNR", {-650.0, 850.0, 3.0}, 60, 20},
      {"0 dB SNR", {250.0, 850.0, 0.0}, 60, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClockEstimator estimator(rate_hz);
    Conversions conversions(estimator);
    const std::optional<double> first = conversions.run(c.signal, c.seconds);
    ASSERT_TRUE(estimator.ppm().has_value());
    EXPECT_NEAR(*estimator.ppm(), c.signal.ppm, c.within_ppm);
    // A clean signal is caught within a few seconds.
    if (std::isinf(c.signal.snr_db)) {
      EXPECT_LT(*first, 3.5);
    }
  }
}

TEST(ClockEstimator, GivesNoEstimateWithoutAHellSignal) {
  struct Case {
    const char* what;
    Signal signal;
  };
  const Case cases[] = {
      {"silence", {.amplitude = 0.0}},
      {"noise alone", {.snr_db = 0.0, .amplitude = 0.0}},
      {"a held carrier", {.keyed = false}},
      {"a held carrier in noise", {.snr_db = 10.0, .keyed = false}},
      {"keyed beyond the range", {.ppm = 6000.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (uint32_t seed = 1; seed <= 3; ++seed) {
      ClockEstimator estimator(rate_hz);
      Conversions conversions(estimator);
      Signal s = c.signal;
      s.seed = seed;
      conversions.run(s, 60);
      EXPECT_FALSE(estimator.ppm().has_value()) << "seed " << seed << ": " << *estimator.ppm();
    }
  }
}

TEST(ClockEstimator, FollowsANewStationWithAnotherClock) {
  ClockEstimator estimator(rate_hz);
  Conversions conversions(estimator);
  conversions.run({.ppm = 800.0, .seed = 1}, 30);
  ASSERT_TRUE(estimator.ppm().has_value());
  EXPECT_NEAR(*estimator.ppm(), 800.0, 3.0);
  conversions.run({.amplitude = 0.0}, 3);   // the first station stops
  conversions.run({.ppm = -400.0, .seed = 2}, 30);
  EXPECT_NEAR(*estimator.ppm(), -400.0, 3.0);
}

TEST(ClockEstimator, MeasuresAgainstTheConversionRate) {
  // Conversions at another interval: the half-pixel is still ten of them.
  ClockEstimator estimator(rate_hz);
  Conversions conversions(estimator, 500);
  conversions.run({.ppm = 0.0}, 20);
  ASSERT_TRUE(estimator.ppm().has_value());
  EXPECT_NEAR(*estimator.ppm(), 0.0, 2.0);
  conversions.run({.ppm = 300.0}, 20);
  EXPECT_NEAR(*estimator.ppm(), 300.0, 3.0);
}

}  // namespace
