#include "machine/dsp/fir_filter.h"

#include <algorithm>
#include <cstring>

namespace machine {

namespace {
// sum over j < pairs of h[j] (x[j] + x[n - 1 - j]), plus h[pairs] x[pairs]:
// the symmetric filter's output for the n inputs x, oldest first; pairs is a
// multiple of 16 (two sums, so that each add need not wait for the one
// before). Built twice, for processors with and without 256-bit
// vectors; the loader picks one. Neither fuses a multiply with an add, so
// both give the same sums.
__attribute__((target_clones("avx", "default"))) float folded_dot(const float* x, const float* h, size_t pairs,
                                                                   size_t n) {
  using Lanes = float __attribute__((vector_size(32)));
  Lanes even = {}, odd = {};
  for (size_t j = 0; j < pairs; j += 16) {
    Lanes front, back, taps;
    std::memcpy(&front, x + j, sizeof front);
    std::memcpy(&back, x + n - 8 - j, sizeof back);
    std::memcpy(&taps, h + j, sizeof taps);
    even += (front + __builtin_shufflevector(back, back, 7, 6, 5, 4, 3, 2, 1, 0)) * taps;
    std::memcpy(&front, x + j + 8, sizeof front);
    std::memcpy(&back, x + n - 16 - j, sizeof back);
    std::memcpy(&taps, h + j + 8, sizeof taps);
    odd += (front + __builtin_shufflevector(back, back, 7, 6, 5, 4, 3, 2, 1, 0)) * taps;
  }
  const Lanes acc = even + odd;
  using Half = float __attribute__((vector_size(16)));
  const Half s = __builtin_shufflevector(acc, acc, 0, 1, 2, 3) + __builtin_shufflevector(acc, acc, 4, 5, 6, 7);
  const Half t = s + __builtin_shufflevector(s, s, 2, 3, 2, 3);
  return (t[0] + t[1]) + h[pairs] * x[pairs];
}
}  // namespace

FirFilter::FirFilter(const std::vector<float>& taps) {
  const size_t given_pairs = taps.size() / 2;
  pairs_ = (given_pairs + 15) / 16 * 16;
  const size_t pad = pairs_ - given_pairs;   // zeros at either end: the same filter, a little later
  taps_.assign(2 * pairs_ + 1, 0.0f);
  std::copy(taps.begin(), taps.end(), taps_.begin() + static_cast<std::ptrdiff_t>(pad));
  window_.assign(taps_.size() - 1 + block_frames, 0.0f);
  zero_run_ = taps_.size();
}

void FirFilter::process(const float* in, float* out, size_t frames) {
  const size_t n = taps_.size();
  const size_t history = n - 1;
  while (frames > 0) {
    const size_t count = std::min(frames, block_frames);
    std::copy(in, in + count, window_.begin() + static_cast<std::ptrdiff_t>(history));
    for (size_t i = 0; i < count; ++i) {
      zero_run_ = window_[history + i] == 0.0f ? zero_run_ + 1 : 0;
      out[i] = zero_run_ >= n ? 0.0f : folded_dot(&window_[i], taps_.data(), pairs_, n);
    }
    std::copy(window_.begin() + static_cast<std::ptrdiff_t>(count),
              window_.begin() + static_cast<std::ptrdiff_t>(count + history), window_.begin());
    in += count;
    out += count;
    frames -= count;
  }
}

}  // namespace machine
