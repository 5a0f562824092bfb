#pragma once
// The radio path of the built-in demo signal: what happens to a transmission
// between the sender's card and the receiver's card. Deterministic: the same
// settings and seed give the same samples on every run and every host.
#include <cstdint>
#include <vector>

namespace app {

// The demo's own channel: the tone at half full scale, 8 dB SNR in 2500 Hz,
// fading of up to 6 dB over 9 s and 23 s, the carrier moved up 12 Hz (the
// synthesizer's 845 Hz arrives at about 857 Hz) and the receiving card's
// clock 500 ppm off the sender's (the text drops about 4 rows over a
// 628-column line).
struct ChannelSettings {
  // The keyed tone's peak at the receiver's input, at the top of a fade
  // (full scale 1).
  double tone_peak = 0.5;
  // The keyed tone's power at the top of a fade over the power of white
  // noise in 2500 Hz of bandwidth.
  double snr_db = 8.0;
  // Slow fading: the signal (not the noise) falls by up to this much, along
  // two slow cosines of these periods added.
  double fade_depth_db = 6.0;
  double fade_period_s = 9.0;
  double fade_second_period_s = 23.0;
  // The radio's mistuning: every frequency of the signal moves by this much.
  double carrier_shift_hz = 12.0;
  // The receiving card's sample clock against the sender's, in parts per
  // million: positive, the receiver takes the sender's audio slower, so the
  // picture leans. It is applied where the sender's audio is rendered
  // (sender_rate_hz), not by pass_channel.
  double clock_error_ppm = 500.0;
  uint64_t seed = 0x5EED'DE40'0045ULL;
};

inline constexpr double noise_bandwidth_hz = 2500.0;

// The rate at which the sender's audio must be rendered so that, taken by the
// receiver at nominal_rate_hz, its timing runs off by clock_error_ppm.
double sender_rate_hz(double nominal_rate_hz, const ChannelSettings& settings);

// The fading's gain (linear, at most 1) at time t_s of the received signal.
double fade_gain(const ChannelSettings& settings, double t_s);

// The sender's audio (peak `input_peak`) at rate_hz through the channel:
// scaled to the tone's peak, shifted in frequency, faded, with noise added,
// clipped to full scale.
std::vector<float> pass_channel(const std::vector<float>& audio, double input_peak, double rate_hz,
                                const ChannelSettings& settings);

// Uniform and Gaussian numbers from a 64-bit seed, the same on every host.
class ChannelNoise {
 public:
  explicit ChannelNoise(uint64_t seed) : state_(seed) {}
  uint64_t next_bits();
  double uniform();    // in (0, 1)
  double gaussian();   // mean 0, standard deviation 1
 private:
  uint64_t state_ = 0;
  bool have_spare_ = false;
  double spare_ = 0;
};

}  // namespace app
