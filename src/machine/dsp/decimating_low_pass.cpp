#include "machine/dsp/decimating_low_pass.h"

#include "machine/dsp/kaiser_low_pass.h"

#include <algorithm>

namespace machine {

namespace {
constexpr double stop_db = 60.0;
}  // namespace

DecimatingLowPass::DecimatingLowPass(double rate_hz, int factor, double pass_hz, double stop_hz)
    : factor_(std::max(factor, 1)) {
  if (factor_ == 1) return;
  taps_ = kaiser_low_pass(rate_hz, pass_hz, stop_hz, stop_db);
  input_.assign(taps_.size() - 1, 0.0f);   // silence before the first sample
}

// The taps against Outputs windows of the input, each `step` after the last:
// each summed in four partial sums exactly as it would be alone, but the
// chains of additions of the windows run side by side.
template <int Outputs>
void DecimatingLowPass::dot_products(const float* x, size_t step, float* sums) const {
  const size_t length = taps_.size();
  float acc[Outputs][4] = {};
  size_t i = 0;
  for (; i + 4 <= length; i += 4)
    for (int o = 0; o < Outputs; ++o) {
      const float* w = x + static_cast<size_t>(o) * step + i;
      acc[o][0] += taps_[i] * w[0];
      acc[o][1] += taps_[i + 1] * w[1];
      acc[o][2] += taps_[i + 2] * w[2];
      acc[o][3] += taps_[i + 3] * w[3];
    }
  for (; i < length; ++i)
    for (int o = 0; o < Outputs; ++o) acc[o][0] += taps_[i] * x[static_cast<size_t>(o) * step + i];
  for (int o = 0; o < Outputs; ++o) sums[o] = (acc[o][0] + acc[o][1]) + (acc[o][2] + acc[o][3]);
}

void DecimatingLowPass::process(const float* in, size_t n, std::vector<float>& out) {
  if (factor_ == 1) {
    out.insert(out.end(), in, in + n);
    return;
  }
  input_.insert(input_.end(), in, in + n);
  const size_t length = taps_.size(), step = static_cast<size_t>(factor_);
  // Four outputs at a time while there are four, then one by one.
  for (; next_ + 3 * step + length <= input_.size(); next_ += 4 * step) {
    float sums[4];
    dot_products<4>(input_.data() + next_, step, sums);
    out.insert(out.end(), sums, sums + 4);
  }
  for (; next_ + length <= input_.size(); next_ += step) {
    float sum;
    dot_products<1>(input_.data() + next_, step, &sum);
    out.push_back(sum);
  }
  // Drop what no output needs any more, now and then.
  if (next_ > 4096) {
    input_.erase(input_.begin(), input_.begin() + static_cast<ptrdiff_t>(next_));
    next_ = 0;
  }
}

}  // namespace machine
