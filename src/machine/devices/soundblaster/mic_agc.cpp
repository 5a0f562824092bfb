#include "machine/devices/soundblaster/mic_agc.h"

#include <algorithm>
#include <cmath>

namespace machine {

namespace {

// A peak follower (instant rise, 50 ms decay) measures the preamplifier's
// input; the gain moves towards the value that holds the output peaks at
// target_peak (-20 dB of the jack's full scale), falling with a 10 ms time
// constant (attack) and rising with 1 s (release), between -40 dB and +12 dB.
constexpr double target_peak = 0.1;
constexpr double min_gain = 0.01;
constexpr double max_gain = 3.981;   // +12 dB
constexpr double attack_s = 0.010;
constexpr double release_s = 1.0;
constexpr double peak_decay_s = 0.050;
// The peak follower's floor: no subnormal arithmetic in long silence.
constexpr double peak_floor = 1e-12;

}  // namespace

MicAgc::MicAgc(const Sb16Mixer& mixer, InputJack jack, int working_rate_hz)
    : mixer_(mixer),
      jack_(jack),
      attack_step_(1.0 - std::exp(-1.0 / (attack_s * working_rate_hz))),
      release_step_(1.0 - std::exp(-1.0 / (release_s * working_rate_hz))),
      peak_decay_factor_(std::exp(-1.0 / (peak_decay_s * working_rate_hz))) {}

void MicAgc::take_mixer_state() {
  mixer_valid_ = true;
  mixer_seen_changes_ = mixer_.change_count();
  const bool mic_in_path =
      jack_ == InputJack::mic &&
      ((mixer_.read(mixer_input_left) | mixer_.read(mixer_input_right)) & input_switch_mic);
  const bool active = mic_in_path && mic_agc_on(mixer_);
  if (!active) {   // bypassed: the stage starts afresh next time
    gain_ = 1.0;
    peak_ = 0.0;
  }
  active_ = active;
}

void MicAgc::process(const float* in, float* out, size_t n) {
  follow_mixer();
  if (!active_) {
    std::copy_n(in, n, out);
    return;
  }
  double gain = gain_, peak = peak_;
  for (size_t i = 0; i < n; ++i) {
    const double x = in[i];
    const double a = std::fabs(x);
    peak = a > peak ? a : std::max(peak * peak_decay_factor_, peak_floor);
    const double aim = peak > target_peak / max_gain ? std::max(target_peak / peak, min_gain) : max_gain;
    gain += (aim - gain) * (aim < gain ? attack_step_ : release_step_);
    out[i] = static_cast<float>(x * gain);
  }
  gain_ = gain;
  peak_ = peak;
}

}  // namespace machine
