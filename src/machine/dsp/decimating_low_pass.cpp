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

void DecimatingLowPass::process(const float* in, size_t n, std::vector<float>& out) {
  if (factor_ == 1) {
    out.insert(out.end(), in, in + n);
    return;
  }
  input_.insert(input_.end(), in, in + n);
  const size_t length = taps_.size();
  for (; next_ + length <= input_.size(); next_ += static_cast<size_t>(factor_)) {
    const float* x = input_.data() + next_;
    float acc0 = 0, acc1 = 0, acc2 = 0, acc3 = 0;
    size_t i = 0;
    for (; i + 4 <= length; i += 4) {
      acc0 += taps_[i] * x[i];
      acc1 += taps_[i + 1] * x[i + 1];
      acc2 += taps_[i + 2] * x[i + 2];
      acc3 += taps_[i + 3] * x[i + 3];
    }
    for (; i < length; ++i) acc0 += taps_[i] * x[i];
    out.push_back((acc0 + acc1) + (acc2 + acc3));
  }
  // Drop what no output needs any more, now and then.
  if (next_ > 4096) {
    input_.erase(input_.begin(), input_.begin() + static_cast<ptrdiff_t>(next_));
    next_ = 0;
  }
}

}  // namespace machine
