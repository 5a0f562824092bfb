#include "machine/dsp/decimator.h"

#include <algorithm>
#include <cstring>

#include "machine/dsp/kaiser_low_pass.h"
#include "machine/dsp/lane_dot.h"

namespace machine {

namespace {

// The totals of four outputs' lanes, each added exactly as lane_total adds
// one output's, ((a0 + a4) + (a2 + a6)) + ((a1 + a5) + (a3 + a7)), but the
// four side by side in whole vectors; plus 0 (see outputs_of).
[[gnu::always_inline]] inline void lane_totals(const FloatLanes (&acc)[4], float* out) {
  using Half = float __attribute__((vector_size(16)));
  // s = a_i + a_(i+4), two outputs a vector: [s0 | s2] and [s1 | s3].
  auto halves = [](const FloatLanes& a, const FloatLanes& b) {
    return __builtin_shufflevector(a, b, 0, 1, 2, 3, 8, 9, 10, 11) +
           __builtin_shufflevector(a, b, 4, 5, 6, 7, 12, 13, 14, 15);
  };
  const FloatLanes s02 = halves(acc[0], acc[2]), s13 = halves(acc[1], acc[3]);
  // t = (s_0 + s_2, s_1 + s_3), in order: [t0 t1 | t2 t3].
  const FloatLanes t = __builtin_shufflevector(s02, s13, 0, 1, 8, 9, 4, 5, 12, 13) +
                       __builtin_shufflevector(s02, s13, 2, 3, 10, 11, 6, 7, 14, 15);
  // And t_0 + t_1.
  const Half low = __builtin_shufflevector(t, t, 0, 1, 2, 3), high = __builtin_shufflevector(t, t, 4, 5, 6, 7);
  const Half totals = __builtin_shufflevector(low, high, 0, 2, 4, 6) + __builtin_shufflevector(low, high, 1, 3, 5, 7) +
                      Half{};
  std::memcpy(out, &totals, sizeof totals);
}

// count outputs, the k-th the dot product of the window at x + k * step with
// h. Four at a time, each block of the taps against all four: their lanes
// begin with their first products rather than 0 + them, which differs only
// where a lane's sum is zero, in its sign; a total then differs from
// lane_dot's only by being -0 where lane_dot's is +0 (never -0), and the 0
// added at the end makes it +0. The rest one by one with lane_dot.
template <int Blocks>
[[gnu::always_inline]] inline void outputs_of(const float* x, size_t step, const float* __restrict h,
                                              float* __restrict out, size_t count) {
  FloatLanes taps[Blocks];
  std::memcpy(taps, h, sizeof taps);
  size_t k = 0;
  for (; k + 4 <= count; k += 4) {
    const float* w[4] = {x + k * step, x + (k + 1) * step, x + (k + 2) * step, x + (k + 3) * step};
    FloatLanes acc[4], xv;
    for (int o = 0; o < 4; ++o) {
      std::memcpy(&xv, w[o], sizeof xv);
      acc[o] = xv * taps[0];
    }
#pragma GCC unroll 16
    for (int b = 1; b < Blocks; ++b)
      for (int o = 0; o < 4; ++o) {
        std::memcpy(&xv, w[o] + 8 * b, sizeof xv);
        acc[o] += xv * taps[b];
      }
    lane_totals(acc, out + k);
  }
  for (; k < count; ++k) out[k] = lane_dot<Blocks>(x + k * step, h);
}

// The same for any window, a multiple of 8.
[[gnu::always_inline]] inline void outputs_of(const float* x, size_t step, const float* __restrict h, size_t window,
                                              float* __restrict out, size_t count) {
  for (size_t k = 0; k < count; ++k) out[k] = lane_dot(x + k * step, h, window);
}

// The usual lengths unrolled. Built twice, for processors with and without
// 256-bit vectors (lane_dot.h: both give the same sums).
__attribute__((target_clones("avx", "default"))) void outputs(const float* x, size_t step, const float* h,
                                                              size_t window, float* out, size_t count) {
  switch (window / 8) {
    case 3: return outputs_of<3>(x, step, h, out, count);
    case 4: return outputs_of<4>(x, step, h, out, count);
    case 5: return outputs_of<5>(x, step, h, out, count);
    case 6: return outputs_of<6>(x, step, h, out, count);
    case 7: return outputs_of<7>(x, step, h, out, count);
    case 8: return outputs_of<8>(x, step, h, out, count);
    default: return outputs_of(x, step, h, window, out, count);
  }
}

// The store's size at first: room for a few blocks of input, small enough
// to stay in the processor's nearer caches.
constexpr size_t store_floats = 1 << 14;
}  // namespace

Decimator::Decimator(double rate_hz, int factor, double pass_hz, double stop_hz, double stop_db)
    : factor_(std::max(factor, 1)) {
  taps_ = kaiser_low_pass(rate_hz, pass_hz, stop_hz, stop_db);
  length_ = taps_.size();
  taps_.resize((length_ + 7) / 8 * 8, 0.0f);
  // Output 0 is centred on input 0: half the filter's length of silence before it.
  store_.assign(std::max(store_floats, 2 * taps_.size()), 0.0f);
  held_ = length_ / 2;
}

float* Decimator::input_space(size_t n) {
  if (held_ + n > store_.size()) {
    // What no output needs any more is dropped, and the rest moved to the front.
    const size_t drop = std::min(next_, held_);
    std::memmove(store_.data(), store_.data() + drop, (held_ - drop) * sizeof(float));
    held_ -= drop;
    next_ -= drop;
    if (held_ + n > store_.size()) store_.resize(std::max(held_ + n, 2 * store_.size()));
  }
  return store_.data() + held_;
}

void Decimator::commit(size_t n, std::vector<float>& out) {
  held_ += n;
  inputs_ += static_cast<int64_t>(n);
  // Every output whose window the inputs fill: those centred on an input already given.
  make_outputs(out, (inputs_ + factor_ - 1) / factor_);
}

void Decimator::process(const float* in, size_t n, std::vector<float>& out) {
  std::copy_n(in, n, input_space(n));
  commit(n, out);
}

void Decimator::make_outputs(std::vector<float>& out, int64_t limit) {
  const size_t window = taps_.size(), step = static_cast<size_t>(factor_);
  const size_t fit = held_ >= next_ + window ? (held_ - next_ - window) / step + 1 : 0;
  const size_t count = std::min<size_t>(fit, static_cast<size_t>(std::max<int64_t>(limit - outputs_, 0)));
  const size_t at = out.size();
  out.resize(at + count);
  outputs(store_.data() + next_, step, taps_.data(), window, out.data() + at, count);
  next_ += count * step;
  outputs_ += static_cast<int64_t>(count);
}

void Decimator::drain(std::vector<float>& out) {
  // Silence after the last input, as far as the last output owed reaches.
  const size_t n = taps_.size() + static_cast<size_t>(factor_);
  std::fill_n(input_space(n), n, 0.0f);
  held_ += n;
  make_outputs(out, (inputs_ + factor_ - 1) / factor_);
}

}  // namespace machine
