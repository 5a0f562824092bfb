// The band-pass design against its mask, and the streaming FIR filter
// against the plain sum it stands for.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <vector>

#include "machine/dsp/band_pass_design.h"
#include "machine/dsp/fir_filter.h"

namespace {

using machine::BandPassSpec;

TEST(BandPassDesign, MeetsItsMaskAtEachRateAndWidth) {
  struct Case {
    double rate_hz, width_hz;
  };
  const Case cases[] = {{48000, 500}, {44100, 300}, {8000, 500}, {96000, 1000}, {22050, 1000}, {48000, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate_hz << " Hz, " << c.width_hz << " Hz wide");
    const BandPassSpec spec{c.rate_hz, 850, c.width_hz, std::min(250.0, c.width_hz / 2), 70};
    const std::vector<float> taps = machine::design_band_pass(spec);
    ASSERT_EQ(taps.size() % 2, 1u);
    for (size_t k = 0; k < taps.size() / 2; ++k) ASSERT_EQ(taps[k], taps[taps.size() - 1 - k]) << "linear phase";
    auto gain = [&](double hz) { return machine::fir_gain_db(taps, c.rate_hz, hz); };
    EXPECT_NEAR(gain(850), 0.0, 1e-4);
    // Falling from the centre, -6 dB at the width's edges.
    for (double d : {-0.5, 0.5}) EXPECT_NEAR(gain(850 + d * c.width_hz), -6.0, 0.5) << d;
    for (double hz = 850; hz < 850 + c.width_hz / 2; hz += 5) EXPECT_GE(gain(hz), gain(hz + 5) - 0.01) << hz;
    // The stop band from a transition beyond each edge, up to half the rate.
    const double stop_from = c.width_hz / 2 + spec.transition_hz;
    double worst = -300;
    for (double hz = 0; hz <= c.rate_hz / 2; hz += 2.5)
      if (std::fabs(hz - 850) >= stop_from) worst = std::max(worst, gain(hz));
    EXPECT_LE(worst, -70.0);
  }
}

// The plain sum: out[n] = sum over k of taps[k] x[n - k].
std::vector<float> direct(const std::vector<float>& taps, const std::vector<float>& x) {
  std::vector<float> y(x.size());
  for (size_t n = 0; n < x.size(); ++n) {
    double sum = 0;
    for (size_t k = 0; k < taps.size() && k <= n; ++k) sum += static_cast<double>(taps[k]) * x[n - k];
    y[n] = static_cast<float>(sum);
  }
  return y;
}

TEST(FirFilter, GivesThePlainSumInPiecesOfAnySizeAndExactZerosAfterSilence) {
  const std::vector<float> taps = machine::design_band_pass({8000, 850, 500, 250, 70});
  // Noise, then a silence longer than the filter, then noise again: the
  // filter's rest after silence must not lose the next burst's start.
  std::vector<float> x(6000, 0.0f);
  uint32_t lcg = 7;
  for (size_t n = 0; n < x.size(); ++n) {
    lcg = lcg * 1664525u + 1013904223u;
    if (n < 1500 || n >= 3500) x[n] = static_cast<float>(lcg >> 8) / 8388608.0f - 1.0f;
  }
  // The filter pads the taps with zeros at both ends to whole groups of 16
  // pairs: the same response, that many samples later.
  const size_t pad = (taps.size() / 2 + 15) / 16 * 16 - taps.size() / 2;
  std::vector<float> padded(pad, 0.0f);
  padded.insert(padded.end(), taps.begin(), taps.end());
  padded.insert(padded.end(), pad, 0.0f);
  const std::vector<float> want = direct(padded, x);
  for (size_t piece : {size_t{1}, size_t{37}, size_t{1024}, size_t{2500}}) {
    SCOPED_TRACE(piece);
    machine::FirFilter filter(taps);
    EXPECT_EQ(filter.delay_frames(), (filter.length() - 1) / 2);
    std::vector<float> y = x;   // in place
    for (size_t at = 0; at < y.size(); at += piece)
      filter.process(&y[at], &y[at], std::min(piece, y.size() - at));
    double worst = 0;
    for (size_t n = 0; n < y.size(); ++n) worst = std::max(worst, static_cast<double>(std::fabs(y[n] - want[n])));
    EXPECT_LT(worst, 1e-5);
    for (size_t n = 1500 + padded.size(); n < 3500; ++n) ASSERT_EQ(y[n], 0.0f) << n;
  }
}

}  // namespace
