#include "machine/dsp/fft.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace machine {

RadixTwoFft::RadixTwoFft(size_t size) : size_(size) {
  std::vector<std::complex<float>> twiddles(size_ / 2);
  for (size_t k = 0; k < size_ / 2; ++k) {
    const double angle = -2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(size_);
    twiddles[k] = {static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))};
  }
  twiddle_re_.resize(size_);
  twiddle_im_.resize(size_);
  for (size_t half = 1; half < size_; half *= 2) {
    const size_t step = size_ / (2 * half);
    for (size_t j = 0; j < half; ++j) {
      twiddle_re_[half - 1 + j] = twiddles[j * step].real();
      twiddle_im_[half - 1 + j] = twiddles[j * step].imag();
    }
  }
  int bits = 0;
  while ((size_t{1} << bits) < size_) ++bits;
  swap_with_.resize(size_);
  for (size_t i = 0; i < size_; ++i) {
    uint32_t r = 0;
    for (int b = 0; b < bits; ++b)
      if (i & (size_t{1} << b)) r |= uint32_t{1} << (bits - 1 - b);
    swap_with_[i] = r;
  }
}

// Decimation in time: the values in bit-reversed order, then log2(N) passes
// of butterflies over blocks that double in length. The product is written
// out (std::complex's operator* checks for infinities and NaN on every call),
// on the real and imaginary parts apart, which the compiler turns into
// vector code; every value is worked out as with complex arithmetic.
void RadixTwoFft::forward(std::complex<float>* data) const {
  for (size_t i = 0; i < size_; ++i)
    if (swap_with_[i] > i) std::swap(data[i], data[swap_with_[i]]);
  float* values = reinterpret_cast<float*>(data);   // re, im, re, im, ... as std::complex lays them out
  for (size_t half = 1; half < size_; half *= 2) {
    const float* __restrict wr = twiddle_re_.data() + half - 1;
    const float* __restrict wi = twiddle_im_.data() + half - 1;
    for (size_t start = 0; start < size_; start += 2 * half) {
      float* __restrict a = values + 2 * start;
      float* __restrict b = values + 2 * (start + half);
      for (size_t j = 0; j < half; ++j) {
        const float br = b[2 * j], bi = b[2 * j + 1];
        const float tr = wr[j] * br - wi[j] * bi;
        const float ti = wr[j] * bi + wi[j] * br;
        const float ar = a[2 * j], ai = a[2 * j + 1];
        b[2 * j] = ar - tr;
        b[2 * j + 1] = ai - ti;
        a[2 * j] = ar + tr;
        a[2 * j + 1] = ai + ti;
      }
    }
  }
}

}  // namespace machine
