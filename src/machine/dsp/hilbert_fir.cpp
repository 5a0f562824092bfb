#include "machine/dsp/hilbert_fir.h"

#include "machine/dsp/kaiser_window.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace machine {

namespace {
// Kaiser's design for a step of 1 with a ripple of 50 dB; the Hilbert
// response steps by 2 (from -1 through 0 to +1 about 0 Hz, over twice the low
// edge), which doubles the ripple: designed for 56 dB, it keeps to 50 dB.
constexpr double design_db = 56.0;
const double beta = kaiser_beta(design_db);
}  // namespace

HilbertFir design_hilbert_fir(double rate_hz, double low_edge_hz) {
  const double transition = 2.0 * std::numbers::pi * (2.0 * low_edge_hz) / rate_hz;
  const double length = (design_db - 8.0) / (2.285 * transition);   // 2M
  int m = static_cast<int>(std::ceil(length / 2.0));
  m = std::clamp(m | 1, 3, hilbert_max_half_length);
  HilbertFir fir;
  fir.half_length = m;
  fir.odd_taps.resize(static_cast<size_t>(m) + 1);
  for (int j = 0; j <= m; ++j) {
    const int k = m - 2 * j;   // distance behind the centre: the sample at centre - k
    const double r = static_cast<double>(k) / m;
    const double window = kaiser_window(r, beta);
    fir.odd_taps[static_cast<size_t>(j)] = static_cast<float>(2.0 / (std::numbers::pi * k) * window);
  }
  return fir;
}

double hilbert_fir_gain(const HilbertFir& fir, double rate_hz, double hz) {
  // The taps are odd about the centre: the response is -i times a sum of sines.
  const double w = 2.0 * std::numbers::pi * hz / rate_hz;
  double sum = 0.0;
  for (int j = 0; j <= fir.half_length; ++j) {
    const int k = fir.half_length - 2 * j;
    sum += fir.odd_taps[static_cast<size_t>(j)] * std::sin(w * k);
  }
  return sum;
}

}  // namespace machine
