#pragma once
// A radix-2 fast Fourier transform of one fixed size, in place, with its
// twiddle factors and bit-reversal order worked out once. Each pass reads its
// own twiddles one after another (real and imaginary parts apart), so that
// its butterflies run as vector code.
#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace machine {

class RadixTwoFft {
 public:
  // size: a power of two from 2 up.
  explicit RadixTwoFft(size_t size);
  size_t size() const { return size_; }
  // X[k] = sum over n of x[n] e^(-2 pi i k n / N), over size() values.
  void forward(std::complex<float>* data) const;

  static bool is_power_of_two(size_t n) { return n >= 2 && (n & (n - 1)) == 0; }

 private:
  size_t size_ = 0;
  // e^(-2 pi i k / N) for the pass over blocks of 2 half: k = j N / (2 half)
  // for j < half, at half - 1 + j.
  std::vector<float> twiddle_re_, twiddle_im_;
  std::vector<uint32_t> swap_with_;             // bit-reversed index of each index
};

}  // namespace machine
