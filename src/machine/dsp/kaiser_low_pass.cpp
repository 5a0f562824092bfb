/*
 * Each tap is a sinc value times the window, summed in double precision as it is made, so that a
 * last pass can scale the set to add up to 1.
 */
#include "machine/dsp/kaiser_low_pass.h"

#include <cmath>
#include <numbers>

#include "machine/dsp/kaiser_window.h"

namespace machine {

std::vector<float> kaiser_low_pass(double rate_hz, double pass_hz, double stop_hz, double stop_db) {
  // Kaiser's estimate of the length for the transition from pass_hz to stop_hz.
  const double transition = 2.0 * std::numbers::pi * (stop_hz - pass_hz) / rate_hz;
  // Setting the low bit makes an even length odd, which gives a middle tap: 48000 Hz, 3000 to 5000
  // Hz and 70 dB come to 104, so 105 taps and a half of 52.
  const int length = static_cast<int>(std::ceil((stop_db - 8.0) / (2.285 * transition))) | 1;
  const double beta = kaiser_beta(stop_db);
  const double cutoff = (pass_hz + stop_hz) / 2.0 / rate_hz;   // cycles a sample
  const int half = length / 2;
  std::vector<float> taps(static_cast<size_t>(length));
  double sum = 0;
  for (int i = 0; i < length; ++i) {
    const int k = i - half;
    const double sinc = k == 0 ? 2.0 * cutoff : std::sin(2.0 * std::numbers::pi * cutoff * k) / (std::numbers::pi * k);
    const double r = static_cast<double>(k) / half;
    const double window = kaiser_window(r, beta);
    taps[static_cast<size_t>(i)] = static_cast<float>(sinc * window);
    sum += sinc * window;
  }
  for (float& t : taps) t = static_cast<float>(t / sum);
  return taps;
}

}  // namespace machine
