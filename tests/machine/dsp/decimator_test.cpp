// The one-stage decimator: its band, its timing, and the same outputs
// however the input is cut into blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "machine/dsp/decimator.h"
#include "machine/dsp/kaiser_low_pass.h"
#include "machine/dsp/lane_dot.h"

namespace {

using machine::Decimator;
using machine::kaiser_low_pass;

// The card input's decimators: flat to 1500 Hz, 80 dB down (asked for 86,
// so that Kaiser's estimate of the length is sure to reach 80) from the
// working rate less 1500 Hz.
struct Design {
  double rate_hz;
  int factor;
  double working_hz() const { return rate_hz / factor; }
  Decimator make() const { return Decimator(rate_hz, factor, 1500, working_hz() - 1500, 86); }
};
const Design designs[] = {{48000, 6}, {44100, 5}, {96000, 12}, {16000, 2}};

std::vector<float> tone(double rate_hz, double hz, size_t n) {
  std::vector<float> x(n);
  for (size_t i = 0; i < n; ++i) x[i] = static_cast<float>(std::sin(2 * std::numbers::pi * hz * i / rate_hz));
  return x;
}

// The amplitude of the tone at hz (at the outputs' rate) that fits the
// outputs best, away from the ends.
double fitted_amplitude(const std::vector<float>& y, double rate_hz, double hz) {
  double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
  for (size_t i = y.size() / 4; i < y.size() * 3 / 4; ++i) {
    const double s = std::sin(2 * std::numbers::pi * hz * i / rate_hz), c = std::cos(2 * std::numbers::pi * hz * i / rate_hz);
    ss += s * s, cc += c * c, sc += s * c, ys += y[i] * s, yc += y[i] * c;
  }
  const double det = ss * cc - sc * sc;
  return std::hypot((ys * cc - yc * sc) / det, (yc * ss - ys * sc) / det);
}

// The largest output away from the ends: no less than what is left of a tone.
double peak(const std::vector<float>& y) {
  double p = 0;
  for (size_t i = y.size() / 4; i < y.size() * 3 / 4; ++i) p = std::max(p, std::fabs(static_cast<double>(y[i])));
  return p;
}

std::vector<float> decimate(Decimator d, const std::vector<float>& x, size_t block) {
  std::vector<float> y;
  for (size_t at = 0; at < x.size(); at += block) d.process(x.data() + at, std::min(block, x.size() - at), y);
  d.drain(y);
  return y;
}

TEST(Decimator, PassesTheBandAndStopsWhatWouldFoldIntoIt) {
  for (const Design& d : designs) {
    SCOPED_TRACE(testing::Message() << d.rate_hz << " Hz by " << d.factor);
    const size_t n = static_cast<size_t>(d.rate_hz);
    for (double hz : {100.0, 850.0, 1000.0, 1500.0})
      EXPECT_NEAR(fitted_amplitude(decimate(d.make(), tone(d.rate_hz, hz, n), 1024), d.working_hz(), hz), 1.0, 2e-4)
          << hz << " Hz";
    // Tones that land within 1500 Hz of 0 Hz at the working rate.
    for (double k = 1; k * d.working_hz() - 1500 < d.rate_hz / 2; ++k)
      for (double offset : {-1500.0, -850.0, 0.0, 850.0, 1500.0}) {
        const double hz = k * d.working_hz() + offset;
        if (hz >= d.rate_hz / 2) continue;
        EXPECT_LT(20 * std::log10(peak(decimate(d.make(), tone(d.rate_hz, hz, n), 1024))), -80.0) << hz << " Hz";
      }
  }
}

TEST(Decimator, OutputKIsCentredOnInputKTimesTheFactor) {
  for (const Design& d : designs) {
    SCOPED_TRACE(testing::Message() << d.rate_hz << " Hz by " << d.factor);
    const size_t at = static_cast<size_t>(100 * d.factor);
    std::vector<float> x(static_cast<size_t>(300 * d.factor), 0.0f);
    x[at] = 1.0f;
    const std::vector<float> y = decimate(d.make(), x, 1000);
    const size_t peak = static_cast<size_t>(std::max_element(y.begin(), y.end()) - y.begin());
    EXPECT_EQ(peak, 100u);
    for (size_t j = 1; j < 5; ++j) EXPECT_NEAR(y[peak - j], y[peak + j], 1e-7) << "symmetric about it";
  }
}

TEST(Decimator, OneOutputForEveryFactorInputsBegunWhateverTheBlocks) {
  const Design d{48000, 6};
  for (size_t length : {0u, 1u, 5u, 6u, 7u, 1000u, 48001u}) {
    const std::vector<float> x = tone(d.rate_hz, 850, length);
    const std::vector<float> whole = decimate(d.make(), x, std::max<size_t>(length, 1));
    EXPECT_EQ(whole.size(), (length + 5) / 6) << length;
    for (size_t block : {1u, 5u, 7u, 4096u}) EXPECT_EQ(decimate(d.make(), x, block), whole) << length << " in " << block;
  }
}

// Every output, made alone or among eight side by side, is lane_dot's sum
// of its window to the last bit, the sign of a zero included: read by copy
// or in place, in blocks of any size. The input holds stretches of signed
// zeros, among them windows whose every product is -0, where lane_dot's
// sum is +0.
TEST(Decimator, EachOutputIsTheLaneDotOfItsWindowToTheLastBit) {
  for (const Design& d : designs) {
    SCOPED_TRACE(testing::Message() << d.rate_hz << " Hz by " << d.factor);
    std::vector<float> h = kaiser_low_pass(d.rate_hz, 1500, d.working_hz() - 1500, 86);
    const size_t length = h.size(), step = static_cast<size_t>(d.factor);
    h.resize((length + 7) / 8 * 8, 0.0f);
    const size_t window = h.size();

    const size_t n = 5000 * step + 3;
    std::mt19937 random(static_cast<uint32_t>(d.rate_hz));
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i) x[i] = (i / 300) % 3 == 1 ? ((i % 7) < 3 ? -0.0f : 0.0f) : uniform(random);
    // Output k's window is inputs k * step - length / 2 on: zeros signed so
    // that each product is -0, for outputs among eight and after them.
    const std::vector<size_t> negative_zero_outputs = {803, 1600, 2407, 4990};
    for (size_t k : negative_zero_outputs)
      for (size_t j = 0; j < window; ++j)
        x[k * step + j - length / 2] = std::signbit(h[j]) ? 0.0f : -0.0f;

    std::vector<float> padded(length / 2, 0.0f);
    padded.insert(padded.end(), x.begin(), x.end());
    padded.resize(padded.size() + window + step, 0.0f);
    const size_t outputs = (n + step - 1) / step;
    for (size_t block : {1u, 7u, 1024u, 20000u})
      for (bool in_place : {false, true}) {
        Decimator decimator = d.make();
        std::vector<float> y;
        for (size_t at = 0; at < n; at += block) {
          const size_t m = std::min(block, n - at);
          if (!in_place) {
            decimator.process(x.data() + at, m, y);
            continue;
          }
          float* room = decimator.input_space(m + 5);
          std::copy_n(x.data() + at, m, room);
          decimator.commit(m, y);
        }
        decimator.drain(y);
        ASSERT_EQ(y.size(), outputs);
        for (size_t k = 0; k < outputs; ++k)
          ASSERT_EQ(std::bit_cast<uint32_t>(y[k]),
                    std::bit_cast<uint32_t>(machine::lane_dot(padded.data() + k * step, h.data(), window)))
              << "output " << k << ", blocks of " << block << (in_place ? ", in place" : ", copied");
        for (size_t k : negative_zero_outputs) EXPECT_EQ(std::bit_cast<uint32_t>(y[k]), 0u) << "output " << k;
      }
  }
}

}  // namespace
