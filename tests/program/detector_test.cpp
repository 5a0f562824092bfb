// The tone detector: its filter's spectral mask and the levels it gives for
// tones, silence and the edge cases of its arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "common/settings.h"
#include "receiver/detector.h"
#include "shell/program.h"

namespace {

constexpr double rate_hz = 2450.0;
constexpr double pi = 3.14159265358979323846;

double gain_db(double f_hz) {
  std::complex<double> sum = 0;
  for (int k = 0; k < 100; k++) sum += static_cast<double>(h2[k]) * std::polar(1.0, -2 * pi * f_hz * k / rate_hz);
  return 20 * std::log10(std::abs(sum));
}

// Levels of `n_levels` pixels of a steady sine, after the delay line has filled.
std::vector<int16_t> levels_of(double f_hz, double amplitude, int16_t step, int n_levels, double phase = 0) {
  detector_load();
  sens_level = step;
  choosedenom();
  resetpixel();
  std::vector<int16_t> out;
  for (int n = 0; n < (n_levels + 20) * 10; n++) {
    const double v = 128 + amplitude * std::sin(2 * pi * f_hz * n / rate_hz + phase);
    int16_t level = -1;
    if (detect(static_cast<int16_t>(std::lround(v)), &level) && n >= 200) out.push_back(level);
    shiftline();
  }
  return out;
}

TEST(Detector, CoefficientsAreSymmetric) {
  for (int k = 0; k < 50; k++) EXPECT_EQ(h2[k], h2[99 - k]) << "k=" << k;
}

TEST(Detector, FilterMeetsItsSpectralMask) {
  struct Region {
    double from_hz, to_hz, min_db, max_db;
  };
  const Region regions[] = {
      {780, 906, -0.5, 0.5},      // pass band
      {766, 766, -3.5, -2.5},     // lower 3 dB point
      {920, 920, -3.5, -2.5},     // upper 3 dB point
      {0, 732, -300, -40},        // lower stop band
      {953, 1225, -300, -40},     // upper stop band
  };
  for (const Region& r : regions) {
    for (double f = r.from_hz; f <= r.to_hz; f += 1.0) {
      const double g = gain_db(f);
      EXPECT_GE(g, r.min_db) << f << " Hz";
      EXPECT_LE(g, r.max_db) << f << " Hz";
    }
  }
  EXPECT_NEAR(std::pow(10, gain_db(0) / 20), 0.009, 0.002);
}

TEST(Detector, SensitivityDivisors) {
  struct Case {
    int16_t step;
    float denom;
  };
  const Case cases[] = {{1, 512}, {2, 256}, {3, 128}, {4, 64}, {5, 32}, {6, 16}};
  for (const Case& c : cases) {
    sens_level = c.step;
    choosedenom();
    EXPECT_EQ(sens_denom, c.denom) << "step " << c.step;
  }
  // Any other step keeps the divisor in force.
  for (int16_t odd : {int16_t{0}, int16_t{7}, int16_t{-1}}) {
    sens_level = 5;
    choosedenom();
    sens_level = odd;
    choosedenom();
    EXPECT_EQ(sens_denom, 32.0f) << "step " << odd;
  }
}

TEST(Detector, SilenceAndConstantsGiveZeroAtEveryStep) {
  for (int16_t step = 1; step <= 6; step++) {
    for (int x : {0, 1, 64, 128, 200, 255}) {
      detector_load();
      sens_level = step;
      choosedenom();
      for (int n = 0; n < 2000; n++) {
        int16_t level = -1;
        // From the 11th pixel on: the delay line no longer holds its start-up zeros.
        if (detect(static_cast<int16_t>(x), &level) && n >= 100) {
          ASSERT_EQ(level, 0) << "x=" << x << " step " << step;
        }
        shiftline();
      }
    }
  }
}

TEST(Detector, TonesGiveTheirLevels) {
  struct Case {
    double f_hz, amplitude;
    int16_t step;
    int16_t min_level, max_level;
  };
  // The level of a pixel depends a little on where the ten samples fall in the
  // tone's cycle: "about 385 to 404" spans 383..405 over all phases.
  const Case cases[] = {
      {850, 100, 3, 383, 405},
      {850, 127, 3, 617, 655},
      {850, 100, 4, 766, 810},    // each step up doubles the level
      {850, 100, 2, 191, 203},
      {700, 127, 6, 0, 0},
      {1000, 127, 6, 0, 0},
      {700, 127, 3, 0, 0},
      {1000, 127, 3, 0, 0},
      {850, 1, 6, 0, 0},          // outputs below 1 add nothing
      {850, 5, 3, 0, 0},
      {850, 5, 6, 6, 7},
  };
  for (const Case& c : cases) {
    for (double phase : {0.0, 0.7, 2.1}) {
      const std::vector<int16_t> levels = levels_of(c.f_hz, c.amplitude, c.step, 60, phase);
      ASSERT_EQ(levels.size(), 60u);
      for (int16_t level : levels) {
        EXPECT_GE(level, c.min_level) << c.f_hz << " Hz amplitude " << c.amplitude << " step " << c.step;
        EXPECT_LE(level, c.max_level) << c.f_hz << " Hz amplitude " << c.amplitude << " step " << c.step;
      }
    }
  }
}

TEST(Detector, LevelComesEveryTenthSampleAndResetDropsThePartialSum) {
  detector_load();
  sens_level = 3;
  choosedenom();
  int16_t level = 0;
  for (int n = 0; n < 25; n++) {
    EXPECT_EQ(detect(128, &level), (n % 10 == 9) ? 1 : 0) << n;
    shiftline();
  }
  // Five samples into a pixel, loud ones: a reset drops them.
  for (int n = 0; n < 200; n++) {
    detect(static_cast<int16_t>(std::lround(128 + 127 * std::sin(2 * pi * 850 * n / rate_hz))), &level);
    shiftline();
  }
  resetpixel();
  EXPECT_EQ(store, 0);
  EXPECT_EQ(count, 0);
  for (int n = 0; n < 9; n++) {
    EXPECT_EQ(detect(128, &level), 0);
    shiftline();
  }
  EXPECT_EQ(detect(128, &level), 1);
}

TEST(Detector, ShiftMovesTheDelayLineOnePlaceOlder) {
  detector_load();
  for (int k = 0; k < 100; k++) zz2[k] = static_cast<float>(k + 1);
  shiftline();
  EXPECT_EQ(zz2[0], 1.0f);   // element 0 is overwritten by the next sample
  for (int k = 1; k < 100; k++) EXPECT_EQ(zz2[k], static_cast<float>(k)) << k;
}

TEST(Detector, QuotientAboveSixteenBitsIsLimited) {
  // Input shaped to the coefficients: every tap adds, the output is as large as it can be.
  detector_load();
  sens_level = 6;
  choosedenom();
  int16_t level = 0;
  int16_t last = 0;
  for (int rep = 0; rep < 10; rep++) {
    for (int k = 0; k < 100; k++) zz2[k] = h2[k] >= 0 ? 127.0f : -128.0f;
    // detect() writes element 0 from its sample: keep it matched to h2[0].
    ASSERT_EQ(detect(h2[0] >= 0 ? 255 : 0, &level), rep == 9 ? 1 : 0);
    if (rep == 9) last = level;
  }
  EXPECT_GT(temp, 200.0f);
  EXPECT_EQ(last, 32767);
}

}  // namespace
