#include "machine/dsp/fft.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace machine {

RadixTwoFft::RadixTwoFft(size_t size) : size_(size) {
  twiddles_.resize(size_ / 2);
  for (size_t k = 0; k < size_ / 2; ++k) {
    const double angle = -2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(size_);
    twiddles_[k] = {static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))};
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
// of butterflies over blocks that double in length.
void RadixTwoFft::forward(std::complex<float>* data) const {
  for (size_t i = 0; i < size_; ++i)
    if (swap_with_[i] > i) std::swap(data[i], data[swap_with_[i]]);
  for (size_t half = 1; half < size_; half *= 2) {
    const size_t step = size_ / (2 * half);   // twiddle stride for this block length
    for (size_t start = 0; start < size_; start += 2 * half) {
      for (size_t j = 0; j < half; ++j) {
        const std::complex<float> w = twiddles_[j * step];
        std::complex<float>& a = data[start + j];
        std::complex<float>& b = data[start + j + half];
        // The product written out: std::complex's operator* checks for
        // infinities and NaN on every call.
        const std::complex<float> t{w.real() * b.real() - w.imag() * b.imag(),
                                    w.real() * b.imag() + w.imag() * b.real()};
        b = a - t;
        a += t;
      }
    }
  }
}

}  // namespace machine
