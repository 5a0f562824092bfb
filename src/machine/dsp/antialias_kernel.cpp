#include "machine/dsp/antialias_kernel.h"

#include "machine/dsp/antialias_kernel_tables.h"
#include "machine/dsp/kaiser_window.h"
#include "machine/dsp/lane_dot.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>

namespace machine {

namespace {
// The ready-made rows for a kernel at rate_hz with taps weights a row, made
// with the design as it stands; nullptr when there are none.
const float* ready_made_rows(double rate_hz, int taps) {
  using K = AntialiasKernel;
  for (const AntialiasKernelTable& t : antialias_kernel_tables())
    if (t.rate_hz == rate_hz && t.taps == taps && t.pass_edge_hz == K::pass_edge_hz &&
        t.stop_edge_hz == K::stop_edge_hz && t.stop_attenuation_db == K::stop_attenuation_db && t.phases == K::phases)
      return t.rows;
  return nullptr;
}
}  // namespace

AntialiasKernel::AntialiasKernel(double rate_hz) : rate_hz_(rate_hz) {
  // Kaiser's design formulas: the window's shape from the attenuation, its
  // length from the attenuation and the width of the transition band.
  const double a = stop_attenuation_db;
  beta_ = kaiser_beta(a);
  i0_beta_ = bessel_i0(beta_);
  const double transition = (stop_edge_hz - pass_edge_hz) / rate_hz;
  const double length = (a - 8.0) / (2.285 * 2.0 * std::numbers::pi * transition);
  taps_ = (static_cast<int>(std::ceil(length)) + 7) / 8 * 8;

  if (const float* rows = ready_made_rows(rate_hz, taps_)) {
    table_ = rows;
    return;
  }
  computed_ = std::make_shared<const std::vector<float>>(computed_rows());
  table_ = computed_->data();
}

std::vector<float> AntialiasKernel::computed_rows() const {
  // Each row is its weights divided by their sum. Row phases - q holds row
  // q's weights in reverse: its offsets are row q's negated, exactly
  // (integers less a fraction of 256ths), and the weight is even; so each
  // weight is computed once for two rows (the Bessel function in it is the
  // dearest part of the work).
  const size_t n = static_cast<size_t>(taps_);
  std::vector<float> table(static_cast<size_t>(phases + 1) * n);
  std::vector<double> w(n), mirrored(n);
  auto normalise = [&](const std::vector<double>& row, int q) {
    double sum = 0.0;
    for (size_t j = 0; j < n; ++j) sum += row[j];
    float* out = &table[static_cast<size_t>(q) * n];
    for (size_t j = 0; j < n; ++j) out[j] = static_cast<float>(row[j] / sum);
  };
  for (int q = 0; q <= phases / 2; ++q) {
    const double frac = static_cast<double>(q) / phases;
    weights(-(before_point() - 1) - frac, w.data());
    for (size_t j = 0; j < n; ++j) mirrored[j] = w[n - 1 - j];
    normalise(w, q);
    normalise(mirrored, phases - q);
  }
  return table;
}

namespace {
template <int Blocks>
[[gnu::always_inline]] inline void dots_of(const float* const* x, const float* const* w, float* out, int count) {
  for (int k = 0; k < count; ++k) out[k] = lane_dot<Blocks>(x[k], w[k]);
}
}  // namespace

// Built twice, for processors with and without 256-bit vectors; the loader
// picks one (lane_dot.h: both give the same sums).
__attribute__((target_clones("avx", "default"))) float AntialiasKernel::dot(const float* x, const float* w, int n) {
  return lane_dot(x, w, static_cast<size_t>(n));
}

// The kernels of the working rates around 8 kHz (72 and 80 taps) unrolled.
__attribute__((target_clones("avx", "default"))) void AntialiasKernel::dot_each(const float* const* x,
                                                                                 const float* const* w, float* out,
                                                                                 int count, int n) {
  switch (n) {
    case 72: dots_of<9>(x, w, out, count); return;
    case 80: dots_of<10>(x, w, out, count); return;
    default:
      for (int k = 0; k < count; ++k) out[k] = lane_dot(x[k], w[k], static_cast<size_t>(n));
  }
}

void AntialiasKernel::apply_each(const float* const* x, const int* phase, float* out, int n) const {
  constexpr int batch = 64;
  const float* rows[batch];
  for (int done = 0; done < n; done += batch) {
    const int count = n - done < batch ? n - done : batch;
    for (int k = 0; k < count; ++k) rows[k] = row(phase[done + k]);
    dot_each(x + done, rows, out + done, count, taps_);
  }
}

void AntialiasKernel::apply_rows(const float* const* x, const float* const* rows, float* out, int n) const {
  dot_each(x, rows, out, n, taps_);
}

float AntialiasKernel::apply(const float* x, int phase) const { return dot(x, row(phase), taps_); }

double AntialiasKernel::weight(double d) const {
  double w = 0.0;
  weights_at(&d, &w, 1);
  return w;
}

void AntialiasKernel::weights(double first, double* out) const {
  std::vector<double> d(static_cast<size_t>(taps_));
  for (int j = 0; j < taps_; ++j) d[static_cast<size_t>(j)] = j + first;
  weights_at(d.data(), out, taps_);
}

// The weights at n offsets. The window's Bessel function is summed for four
// offsets side by side, each exactly as bessel_i0 sums it, so that the four
// chains of divisions overlap in the processor.
void AntialiasKernel::weights_at(const double* d, double* out, int n) const {
  const double half = taps_ / 2.0;
  const double cutoff = 0.5 * (pass_edge_hz + stop_edge_hz) / rate_hz_;   // cycles per source sample
  for (int j = 0; j < n; j += 4) {
    const int lanes = std::min(4, n - j);
    double arg[4] = {};
    for (int l = 0; l < lanes; ++l) {
      const double r = d[j + l] / half;
      arg[l] = std::fabs(d[j + l]) >= half ? 0.0 : beta_ * std::sqrt(1.0 - r * r);
    }
    double i0[4];
    bessel_i0_each(arg, i0, lanes);
    for (int l = 0; l < lanes; ++l) {
      const double dl = d[j + l];
      if (std::fabs(dl) >= half) {
        out[j + l] = 0.0;
        continue;
      }
      const double x = 2.0 * std::numbers::pi * cutoff * dl;
      const double sinc = dl == 0.0 ? 1.0 : std::sin(x) / x;
      const double window = i0[l] / i0_beta_;
      out[j + l] = 2.0 * cutoff * sinc * window;
    }
  }
}

double AntialiasKernel::magnitude_at(double f_hz, int phase) const {
  const float* row = this->row(phase);
  std::complex<double> h = 0.0;
  for (int j = 0; j < taps_; ++j) h += static_cast<double>(row[j]) * std::polar(1.0, -2.0 * std::numbers::pi * f_hz * j / rate_hz_);
  return std::abs(h);
}

}  // namespace machine
