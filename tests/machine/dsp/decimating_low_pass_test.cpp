// The waterfall's decimating low-pass: each output the filter's taps over
// the input ending at it (silence before the first sample), and the very same
// outputs however the input is cut into blocks.
#include "machine/dsp/decimating_low_pass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "machine/dsp/kaiser_low_pass.h"

namespace machine {
namespace {

std::vector<float> noise(size_t n) {
  std::vector<float> x(n);
  uint32_t lcg = 11;
  for (float& v : x) {
    lcg = lcg * 1664525u + 1013904223u;
    v = static_cast<float>(static_cast<double>(lcg >> 8) / 8388608.0 - 1.0);
  }
  return x;
}

TEST(DecimatingLowPass, EachOutputIsTheTapsOverTheInputAndTheBlocksDoNotMatter) {
  struct Case {
    double rate_hz;
    int factor;
  };
  // The waterfall's: 48 and 44.1 kHz to 6 kHz, 96 kHz to 6.4 kHz.
  const Case cases[] = {{48000, 8}, {44100, 7}, {96000, 15}, {16000, 2}};
  const size_t blocks[] = {1, 3, 37, 1024, 20000};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate_hz << " Hz by " << c.factor);
    const double kept = c.rate_hz / c.factor;
    const std::vector<float> taps = kaiser_low_pass(c.rate_hz, 2500, kept - 2500, 60);
    const std::vector<float> x = noise(20000);
    std::vector<float> whole;
    for (const size_t block : blocks) {
      SCOPED_TRACE(testing::Message() << "in blocks of " << block);
      DecimatingLowPass filter(c.rate_hz, c.factor, 2500, kept - 2500);
      ASSERT_EQ(filter.taps(), taps.size());
      std::vector<float> out;
      for (size_t at = 0; at < x.size(); at += block)
        filter.process(x.data() + at, std::min(block, x.size() - at), out);
      // Output k ends at input sample k * factor.
      ASSERT_EQ(out.size(), (x.size() - 1) / static_cast<size_t>(c.factor) + 1);
      if (whole.empty()) {
        whole = out;
        double worst = 0;
        for (size_t k = 0; k < out.size(); ++k) {
          double want = 0;
          const int64_t last = static_cast<int64_t>(k) * c.factor;
          for (size_t i = 0; i < taps.size(); ++i) {
            const int64_t at = last - static_cast<int64_t>(taps.size() - 1 - i);
            if (at >= 0) want += taps[i] * static_cast<double>(x[static_cast<size_t>(at)]);
          }
          worst = std::max(worst, std::fabs(out[k] - want));
        }
        EXPECT_LT(worst, 1e-5);
      } else {
        EXPECT_EQ(out, whole) << "the same samples, bit for bit";
      }
    }
  }
}

}  // namespace
}  // namespace machine
