// The radix-2 FFT against the DFT's definition, summed directly.
#include "machine/dsp/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

namespace machine {
namespace {

// Sums in double, so that its own rounding is small beside that of the float transform. Reducing k
// * i modulo n leaves the twiddle unchanged, as it repeats every n steps, and keeps the angle
// within one turn.
std::vector<std::complex<double>> direct_dft(const std::vector<std::complex<float>>& x) {
  const size_t n = x.size();
  std::vector<std::complex<double>> out(n);
  for (size_t k = 0; k < n; ++k)
    for (size_t i = 0; i < n; ++i)
      out[k] += std::complex<double>(x[i]) *
                std::polar(1.0, -2.0 * std::numbers::pi * static_cast<double>((k * i) % n) / static_cast<double>(n));
  return out;
}

// The transform as the textbook writes it, one complex butterfly at a time
// with the twiddles taken at a stride: what the waterfall's lines were made
// with, and must still be, to the last bit.
void textbook_fft(std::vector<std::complex<float>>& x) {
  // n must be a power of two: bits is then exactly log2(n), which the index reversal below relies
  // on.
  const size_t n = x.size();
  size_t bits = 0;
  while ((size_t{1} << bits) < n) ++bits;
  // Puts each element at its bit-reversed index: with n = 8, index 1 (001) trades places with 4
  // (100). The test r > i swaps each pair once; without it the second visit would undo the first.
  for (size_t i = 0; i < n; ++i) {
    size_t r = 0;
    for (size_t b = 0; b < bits; ++b)
      if (i & (size_t{1} << b)) r |= size_t{1} << (bits - 1 - b);
    if (r > i) std::swap(x[i], x[r]);
  }
  std::vector<std::complex<float>> twiddles(n / 2);
  // The angles are worked out in double and rounded to float once, at the end; another order of
  // rounding could change the last bit.
  for (size_t k = 0; k < n / 2; ++k) {
    const double angle = -2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
    twiddles[k] = {static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))};
  }
  for (size_t half = 1; half < n; half *= 2)
    for (size_t start = 0; start < n; start += 2 * half)
      for (size_t j = 0; j < half; ++j) {
        // Shorter butterflies step through the one table in longer strides: with n = 8 and half =
        // 2 the stride is 2, so entries 0 and 2 are used.
        const std::complex<float> w = twiddles[j * (n / (2 * half))];
        std::complex<float>& a = x[start + j];
        std::complex<float>& b = x[start + j + half];
        const std::complex<float> t{w.real() * b.real() - w.imag() * b.imag(),
                                    w.real() * b.imag() + w.imag() * b.real()};
        // b has to be written first, since it needs the old value of a.
        b = a - t;
        a += t;
      }
}

TEST(RadixTwoFft, GivesTheTextbookButterfliesBitForBit) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  for (size_t n : {2u, 4u, 16u, 1024u, 4096u, 65536u}) {
    for (const bool real_input : {true, false}) {   // the waterfall's are real
      std::vector<std::complex<float>> x(n);
      for (auto& v : x) v = {value(rng), real_input ? 0.0f : value(rng)};
      std::vector<std::complex<float>> want = x;
      textbook_fft(want);
      RadixTwoFft(n).forward(x.data());
      // Comparing bytes also tells -0 from +0, which == would let pass.
      EXPECT_EQ(std::memcmp(x.data(), want.data(), n * sizeof(x[0])), 0)
          << "size " << n << (real_input ? ", real input" : ", complex input");
    }
  }
}

TEST(RadixTwoFft, AgreesWithTheDirectSumAtEverySize) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  for (size_t n : {2u, 4u, 8u, 64u, 256u, 1024u}) {
    std::vector<std::complex<float>> x(n);
    for (auto& v : x) v = {value(rng), value(rng)};
    const std::vector<std::complex<double>> want = direct_dft(x);
    RadixTwoFft fft(n);
    ASSERT_EQ(fft.size(), n);
    fft.forward(x.data());
    double worst = 0;
    for (size_t k = 0; k < n; ++k) worst = std::max(worst, std::abs(std::complex<double>(x[k]) - want[k]));
    // The allowance grows with the size as sqrt(n) * log2(n): about 0.0032 for n = 1024.
    EXPECT_LT(worst, 1e-5 * std::sqrt(static_cast<double>(n)) * std::log2(static_cast<double>(n)) + 1e-6)
        << "size " << n;
  }
}

TEST(RadixTwoFft, ARealCosineAtABinGivesHalfItsAmplitudeInThatBinAndItsMirror) {
  constexpr size_t n = 512;
  struct Case {
    size_t bin;
    double amplitude;
  };
  for (const Case& c : {Case{1, 1.0}, Case{37, 0.5}, Case{255, 0.25}}) {
    std::vector<std::complex<float>> x(n);
    for (size_t i = 0; i < n; ++i)
      x[i] = static_cast<float>(c.amplitude * std::cos(2.0 * std::numbers::pi * c.bin * i / n));
    RadixTwoFft(n).forward(x.data());
    for (size_t k = 0; k < n; ++k) {
      // Amplitude 0.5 at bin 37 gives 0.5 * 512 / 2 = 128 in bins 37 and 475.
      const double expected = (k == c.bin || k == n - c.bin) ? c.amplitude * n / 2 : 0.0;
      ASSERT_NEAR(std::abs(x[k]), expected, 1e-3) << "bin " << k << " of a cosine at bin " << c.bin;
    }
  }
}

}  // namespace
}  // namespace machine
