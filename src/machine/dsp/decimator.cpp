#include "machine/dsp/decimator.h"

#include <algorithm>

#include "machine/dsp/kaiser_low_pass.h"
#include "machine/dsp/lane_dot.h"

namespace machine {

namespace {
template <int Blocks>
[[gnu::always_inline]] inline void outputs_of(const float* x, size_t step, const float* __restrict h,
                                              float* __restrict out, size_t count) {
  for (size_t k = 0; k < count; ++k) out[k] = lane_dot<Blocks>(x + k * step, h);
}

// count outputs, the k-th from the window at x + k * step (lane_dot.h), the
// usual lengths unrolled. Built twice, for processors with and without
// 256-bit vectors.
__attribute__((target_clones("avx", "default"))) void outputs(const float* x, size_t step, const float* h,
                                                              size_t window, float* out, size_t count) {
  switch (window / 8) {
    case 3: return outputs_of<3>(x, step, h, out, count);
    case 4: return outputs_of<4>(x, step, h, out, count);
    case 5: return outputs_of<5>(x, step, h, out, count);
    case 6: return outputs_of<6>(x, step, h, out, count);
    case 7: return outputs_of<7>(x, step, h, out, count);
    case 8: return outputs_of<8>(x, step, h, out, count);
    default:
      for (size_t k = 0; k < count; ++k) out[k] = lane_dot(x + k * step, h, window);
  }
}

// Inputs kept before compacting the buffer.
constexpr size_t compact_after = 1 << 14;
}  // namespace

Decimator::Decimator(double rate_hz, int factor, double pass_hz, double stop_hz, double stop_db)
    : factor_(std::max(factor, 1)) {
  taps_ = kaiser_low_pass(rate_hz, pass_hz, stop_hz, stop_db);
  length_ = taps_.size();
  taps_.resize((length_ + 7) / 8 * 8, 0.0f);
  // Output 0 is centred on input 0: half the filter's length of silence before it.
  input_.assign(length_ / 2, 0.0f);
}

void Decimator::make_outputs(std::vector<float>& out, int64_t limit) {
  const size_t window = taps_.size(), step = static_cast<size_t>(factor_);
  const size_t fit = input_.size() >= next_ + window ? (input_.size() - next_ - window) / step + 1 : 0;
  const size_t count = std::min<size_t>(fit, static_cast<size_t>(std::max<int64_t>(limit - outputs_, 0)));
  const size_t at = out.size();
  out.resize(at + count);
  outputs(input_.data() + next_, step, taps_.data(), window, out.data() + at, count);
  next_ += count * step;
  outputs_ += static_cast<int64_t>(count);
  if (next_ > compact_after) {
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(next_));
    next_ = 0;
  }
}

void Decimator::process(const float* in, size_t n, std::vector<float>& out) {
  input_.insert(input_.end(), in, in + n);
  inputs_ += static_cast<int64_t>(n);
  // Every output whose window the inputs fill: those centred on an input already given.
  make_outputs(out, (inputs_ + factor_ - 1) / factor_);
}

void Decimator::drain(std::vector<float>& out) {
  // Silence after the last input, as far as the last output owed reaches.
  input_.resize(input_.size() + taps_.size() + static_cast<size_t>(factor_), 0.0f);
  make_outputs(out, (inputs_ + factor_ - 1) / factor_);
}

}  // namespace machine
