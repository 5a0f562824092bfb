#include "machine/radio/demo_channel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace app {

namespace {

// The frequency shift takes the analytic signal: the input, and its Hilbert
// transform from a Blackman-windowed FIR of 201 taps. At 8 kHz that leaves
// the other sideband more than 50 dB down around the Feld Hell tone.
constexpr int hilbert_half_taps = 100;

std::vector<double> hilbert_taps() {
  std::vector<double> h(2 * hilbert_half_taps + 1, 0.0);
  const double span = 2.0 * hilbert_half_taps;
  for (int k = -hilbert_half_taps; k <= hilbert_half_taps; ++k) {
    if (k % 2 == 0) continue;   // the even taps of an ideal Hilbert transformer are 0
    const double n = k + hilbert_half_taps;
    const double w = 0.42 - 0.5 * std::cos(2 * std::numbers::pi * n / span) + 0.08 * std::cos(4 * std::numbers::pi * n / span);
    h[static_cast<size_t>(n)] = 2.0 / (std::numbers::pi * k) * w;
  }
  return h;
}

// Every frequency moved up by shift_hz (down for a negative shift).
std::vector<double> shifted(const std::vector<double>& x, double rate_hz, double shift_hz) {
  if (shift_hz == 0) return x;
  const std::vector<double> h = hilbert_taps();
  const long n_samples = static_cast<long>(x.size());
  const long half = hilbert_half_taps;
  std::vector<double> y(x.size());
  const double step = 2 * std::numbers::pi * shift_hz / rate_hz;
  for (long n = 0; n < n_samples; ++n) {
    // The filter is centred on sample n (the whole signal is at hand), so
    // that the shift adds no delay: tap j acts on input n + half - j.
    const double in_phase = x[static_cast<size_t>(n)];
    double quadrature = 0;
    for (long j = 1; j <= 2 * half; j += 2) {
      const long m = n + half - j;
      if (m < 0 || m >= n_samples) continue;
      quadrature += h[static_cast<size_t>(j)] * x[static_cast<size_t>(m)];
    }
    // The phase is reduced to a turn so that it keeps its precision in long signals.
    const double phase = std::fmod(step * static_cast<double>(n), 2 * std::numbers::pi);
    y[static_cast<size_t>(n)] = in_phase * std::cos(phase) - quadrature * std::sin(phase);
  }
  return y;
}

}  // namespace

uint64_t ChannelNoise::next_bits() {   // splitmix64
  uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

double ChannelNoise::uniform() { return (static_cast<double>(next_bits() >> 11) + 0.5) * 0x1.0p-53; }

double ChannelNoise::gaussian() {   // Box-Muller, both values used
  if (have_spare_) {
    have_spare_ = false;
    return spare_;
  }
  const double radius = std::sqrt(-2.0 * std::log(uniform()));
  const double angle = 2 * std::numbers::pi * uniform();
  spare_ = radius * std::sin(angle);
  have_spare_ = true;
  return radius * std::cos(angle);
}

double sender_rate_hz(double nominal_rate_hz, const ChannelSettings& settings) {
  return nominal_rate_hz * (1.0 + settings.clock_error_ppm * 1e-6);
}

double fade_gain(const ChannelSettings& s, double t_s) {
  const double first = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * t_s / s.fade_period_s);
  const double second = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * t_s / s.fade_second_period_s + 1.0);
  const double depth = 0.6 * first + 0.4 * second;   // 0 .. 1
  return std::pow(10.0, -s.fade_depth_db * depth / 20.0);
}

std::vector<float> pass_channel(const std::vector<float>& audio, double input_peak, double rate_hz,
                                const ChannelSettings& s) {
  const double scale = input_peak > 0 ? s.tone_peak / input_peak : 0.0;
  std::vector<double> x(audio.size());
  for (size_t n = 0; n < audio.size(); ++n) x[n] = audio[n] * scale;
  x = shifted(x, rate_hz, s.carrier_shift_hz);

  const double tone_power = 0.5 * s.tone_peak * s.tone_peak;
  const double noise_in_band = tone_power / std::pow(10.0, s.snr_db / 10.0);
  const double sigma = std::sqrt(noise_in_band * (rate_hz / 2.0) / noise_bandwidth_hz);
  ChannelNoise noise(s.seed);
  std::vector<float> out(x.size());
  for (size_t n = 0; n < x.size(); ++n) {
    const double t_s = static_cast<double>(n) / rate_hz;
    const double v = x[n] * fade_gain(s, t_s) + sigma * noise.gaussian();
    out[n] = static_cast<float>(std::clamp(v, -1.0, 1.0));
  }
  return out;
}

}  // namespace app
