#pragma once
// The microphone AGC: a slow-acting gain stage in the card's microphone
// preamplifier, ahead of the level control and the anti-alias filter. It is
// in the path when the microphone is the jack in use, is switched into a
// sampling channel, and register 0x43 lets the AGC work; otherwise the
// samples pass unchanged, and the stage starts afresh when it comes back.
#include <cstdint>

#include "machine/devices/soundblaster/sample_stage.h"
#include "machine/devices/soundblaster/sb16.h"

namespace machine {

// Register 0x43 bit 0 clear: the microphone AGC works.
inline bool mic_agc_on(const Sb16Mixer& mixer) { return (mixer.read(mixer_agc) & agc_off_bit) == 0; }

class MicAgc : public SampleStage {
 public:
  MicAgc(const Sb16Mixer& mixer, InputJack jack, int working_rate_hz);

  // Takes in what the mixer's switches say; cheap when nothing was written.
  void follow_mixer() {
    if (mixer_valid_ && mixer_.change_count() == mixer_seen_changes_) return;
    take_mixer_state();
  }
  // Follows the mixer, then applies the AGC's gain (or nothing, bypassed).
  void process(const float* in, float* out, size_t n) override;

  // The present gain (1 when the stage is bypassed).
  double gain() const { return active_ ? gain_ : 1.0; }

 private:
  void take_mixer_state();

  const Sb16Mixer& mixer_;
  InputJack jack_;
  uint32_t mixer_seen_changes_ = 0;
  bool mixer_valid_ = false;
  bool active_ = false;
  double gain_ = 1.0;
  double peak_ = 0.0;   // the peak follower's value, in the jack's full scale
  // Per working sample: how far the gain moves towards its aim falling and
  // rising, and the peak follower's decay factor.
  double attack_step_ = 0.0;
  double release_step_ = 0.0;
  double peak_decay_factor_ = 0.0;
};

}  // namespace machine
