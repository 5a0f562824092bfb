#pragma once
// The card's anti-alias low-pass in front of the ADC, as a band-limiting
// interpolator: the value the ADC converts at any instant is a weighted sum of
// the source samples around that instant, the weights a Kaiser-windowed sinc
// low-pass. Flat through the receive band, and stop_attenuation_db down from
// stop_edge_hz up, so that the images of 850 Hz at a 2450 Hz sampling rate
// (1600 Hz, 3300 Hz, ...) vanish. Only the instants the DSP converts are
// computed, not a stream at a fixed rate.
//
// The weights are tabulated at `phases` fractional positions per source
// sample (rows), and the nearest row is used: at source rates up to 12 kHz
// that places an instant within 0.4 of a timer cycle, finer than the
// machine's clock. Each row sums to exactly 1, so a constant passes at unit
// gain whatever the instant.
//
// The rows of the usual working rates come ready made
// (antialias_kernel_tables.h); other rates compute theirs when the kernel is
// made.
#include <cstddef>
#include <memory>
#include <vector>

namespace machine {

class AntialiasKernel {
 public:
  static constexpr double pass_edge_hz = 1000.0;
  static constexpr double stop_edge_hz = 1500.0;
  static constexpr double stop_attenuation_db = 72.0;
  static constexpr int phases = 256;

  explicit AntialiasKernel(double rate_hz);

  // Source samples each value is made from (a multiple of 8); they run from
  // before_point - 1 samples before the sample at or before the instant to
  // taps() - before_point samples after it.
  int taps() const { return taps_; }
  int before_point() const { return taps_ / 2; }

  // The value at fraction phase / phases of the way from x[before_point() - 1]
  // to x[before_point()], from taps() samples at x.
  // (Out of line, after dot: clang does not let a function gain its clones
  // once something has used it.)
  float apply(const float* x, int phase) const;
  // The same for n instants at once: out[k] = apply(x[k], phase[k]), each
  // summed exactly as apply sums it.
  void apply_each(const float* const* x, const int* phase, float* out, int n) const;
  // The same with each instant's row of weights given (row(phase)), for a
  // caller that finds the rows as it places the instants.
  void apply_rows(const float* const* x, const float* const* rows, float* out, int n) const;
  const float* row(int phase) const { return table_ + static_cast<size_t>(phase) * static_cast<size_t>(taps_); }

  // The continuous weight at offset d source samples from the instant, before
  // the rows are normalised (for tests and documentation).
  double weight(double d) const;
  // The gain at f_hz of the tabulated row for a phase.
  double magnitude_at(double f_hz, int phase) const;

  // Whether the rows came ready made rather than computed at construction.
  bool ready_made() const { return computed_ == nullptr; }
  // The (phases + 1) rows of taps() weights computed from the design, to the
  // last bit what the kernel uses (for the maker of the ready-made rows and
  // its check).
  std::vector<float> computed_rows() const;

 private:
  // Sum of x[j] w[j] for j < n (a multiple of 8), in eight lanes added
  // pairwise at the end: the same sums with or without 256-bit vectors.
  static float dot(const float* x, const float* w, int n);
  // The weights at offsets first, first + 1, ... (taps() of them) into out.
  void weights(double first, double* out) const;
  void weights_at(const double* d, double* out, int n) const;
  static void dot_each(const float* const* x, const float* const* w, float* out, int count, int n);

  double rate_hz_;
  int taps_ = 0;
  double beta_ = 0.0;      // the Kaiser window's shape
  double i0_beta_ = 1.0;
  // (phases + 1) rows of taps_ weights: ready made, or computed_'s (shared
  // by the copies of a kernel).
  const float* table_ = nullptr;
  std::shared_ptr<const std::vector<float>> computed_;
};

}  // namespace machine
