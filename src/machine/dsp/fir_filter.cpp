#include "machine/dsp/fir_filter.h"

#include <algorithm>
#include <cstring>

namespace machine {

namespace {
// Built twice, for processors with and without 256-bit vectors; the loader
// picks one. Neither fuses a multiply with an add, so both give the same sums.
__attribute__((target_clones("avx", "default"))) float dot8(const float* x, const float* w, size_t n) {
  using Lanes = float __attribute__((vector_size(32)));
  Lanes acc = {};
  for (size_t j = 0; j < n; j += 8) {
    Lanes xv, wv;
    std::memcpy(&xv, x + j, sizeof xv);
    std::memcpy(&wv, w + j, sizeof wv);
    acc += xv * wv;
  }
  using Half = float __attribute__((vector_size(16)));
  const Half s = __builtin_shufflevector(acc, acc, 0, 1, 2, 3) + __builtin_shufflevector(acc, acc, 4, 5, 6, 7);
  const Half t = s + __builtin_shufflevector(s, s, 2, 3, 2, 3);
  return t[0] + t[1];
}
}  // namespace

FirFilter::FirFilter(const std::vector<float>& taps)
    : length_(taps.size()), padded_((taps.size() + 7) / 8 * 8), reversed_taps_(padded_, 0.0f) {
  // Output n is sum over k of taps[k] * x[n - k]; in the window the oldest
  // input comes first, so the taps are laid out reversed, the padding's
  // zeros against the oldest inputs.
  std::reverse_copy(taps.begin(), taps.end(), reversed_taps_.begin() + static_cast<std::ptrdiff_t>(padded_ - length_));
  window_.assign(padded_ - 1 + block_frames, 0.0f);
  zero_run_ = padded_;
}

void FirFilter::process(const float* in, float* out, size_t frames) {
  const size_t history = padded_ - 1;
  while (frames > 0) {
    const size_t n = std::min(frames, block_frames);
    std::copy(in, in + n, window_.begin() + static_cast<std::ptrdiff_t>(history));
    for (size_t i = 0; i < n; ++i) {
      zero_run_ = window_[history + i] == 0.0f ? zero_run_ + 1 : 0;
      out[i] = zero_run_ >= length_ ? 0.0f : dot8(&window_[i], reversed_taps_.data(), padded_);
    }
    std::copy(window_.begin() + static_cast<std::ptrdiff_t>(n), window_.begin() + static_cast<std::ptrdiff_t>(n + history),
              window_.begin());
    in += n;
    out += n;
    frames -= n;
  }
}

}  // namespace machine
