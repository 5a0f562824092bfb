#include "machine/dsp/decimating_low_pass.h"

#include "machine/dsp/kaiser_low_pass.h"

#include <algorithm>
#include <cstring>

namespace machine {

namespace {
constexpr double stop_db = 60.0;

using Lanes = float __attribute__((vector_size(32)));
using HalfLanes = float __attribute__((vector_size(16)));

[[gnu::always_inline]] inline HalfLanes load4(const float* p) {
  HalfLanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The taps against four windows of the input, each `step` after the last,
// each summed in four partial sums exactly as it would be alone (partial k
// takes the taps k, k + 4, ...; the taps past a multiple of four go to the
// first; then (p0 + p1) + (p2 + p3)): two windows' partial sums side by side
// in eight lanes. Built for processors with and without 256-bit vectors
// (neither fuses a multiply with an add), which give the same sums.
__attribute__((target_clones("avx", "default"))) void four_dot_products(const float* taps, size_t length,
                                                                        const float* x, size_t step, float* sums) {
  Lanes acc[2] = {};
  size_t i = 0;
  for (; i + 4 <= length; i += 4) {
    const HalfLanes t = load4(taps + i);
    const Lanes both_taps = __builtin_shufflevector(t, t, 0, 1, 2, 3, 0, 1, 2, 3);
    for (int pair = 0; pair < 2; ++pair) {
      const float* w = x + static_cast<size_t>(2 * pair) * step + i;
      const HalfLanes a = load4(w), b = load4(w + step);
      acc[pair] += both_taps * __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7);
    }
  }
  float partial[4][4];
  for (int o = 0; o < 4; ++o)
    for (int k = 0; k < 4; ++k) partial[o][k] = acc[o / 2][(o % 2) * 4 + k];
  for (; i < length; ++i)
    for (int o = 0; o < 4; ++o) partial[o][0] += taps[i] * x[static_cast<size_t>(o) * step + i];
  for (int o = 0; o < 4; ++o) sums[o] = (partial[o][0] + partial[o][1]) + (partial[o][2] + partial[o][3]);
}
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
    four_dot_products(taps_.data(), length, input_.data() + next_, step, sums);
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
