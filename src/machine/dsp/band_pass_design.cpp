#include "machine/dsp/band_pass_design.h"

#include <cmath>
#include <complex>
#include <numbers>

#include "machine/dsp/kaiser_window.h"

namespace machine {

namespace {
constexpr double pi = std::numbers::pi;

std::complex<double> response(const std::vector<float>& taps, double rate_hz, double hz) {
  const double w = 2.0 * pi * hz / rate_hz;
  std::complex<double> sum = 0.0;
  for (size_t k = 0; k < taps.size(); ++k) sum += static_cast<double>(taps[k]) * std::polar(1.0, -w * static_cast<double>(k));
  return sum;
}
}  // namespace

std::vector<float> design_band_pass(const BandPassSpec& spec) {
  // Kaiser's formulas: the window's shape from the stop band's depth, its
  // length from the depth and the transition (here the distance from a
  // -6 dB point to the stop band, half the window's full transition). They
  // promise about 2 dB more than the window gives, and a wide band's image
  // below 0 Hz adds a little: 4 dB more are asked of them.
  const double a = spec.stop_band_db + 4.0;
  const double beta = kaiser_beta(a);
  const double full_transition = 2.0 * spec.transition_hz / spec.rate_hz;   // cycles per sample
  const int length = static_cast<int>(std::ceil((a - 8.0) / (2.285 * 2.0 * pi * full_transition))) | 1;
  const int middle = length / 2;
  const double cutoff = 0.5 * spec.width_hz / spec.rate_hz;   // the low-pass prototype's -6 dB point
  const double centre = 2.0 * pi * spec.centre_hz / spec.rate_hz;
  std::vector<double> h(static_cast<size_t>(length));
  for (int k = 0; k < length; ++k) {
    const int d = k - middle;
    const double sinc = d == 0 ? 2.0 * cutoff : std::sin(2.0 * pi * cutoff * d) / (pi * d);
    const double window = kaiser_window(static_cast<double>(d) / middle, beta);
    h[static_cast<size_t>(k)] = 2.0 * sinc * window * std::cos(centre * d);
  }
  // Unit gain at the centre: the two images of the prototype overlap a little there.
  std::complex<double> gain = 0.0;
  for (int k = 0; k < length; ++k) gain += h[static_cast<size_t>(k)] * std::polar(1.0, -centre * (k - middle));
  std::vector<float> taps(h.size());
  for (size_t k = 0; k < h.size(); ++k) taps[k] = static_cast<float>(h[k] / std::abs(gain));
  return taps;
}

double fir_gain_db(const std::vector<float>& taps, double rate_hz, double hz) {
  return 20.0 * std::log10(std::max(std::abs(response(taps, rate_hz, hz)), 1e-300));
}

}  // namespace machine
