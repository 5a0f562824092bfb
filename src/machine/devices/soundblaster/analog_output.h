#pragma once
// The card's analogue output path: the FM synthesizer's audio through the
// mixer's FM level (0x34), master level (0x30) and output gain (0x41), then
// resampled from the chip's rate to the sink's rate (unless the sink takes the
// chip's own rate, 49716 Hz) and delivered to an AudioSink. The card is mono towards the transmitter here: the synthesizer's
// left output through the left-channel registers.
//
// render_until is the one place where the output is made. It runs before
// each synthesizer register write and each mixer write (both tell the path
// first, so a change acts from the sample of its machine time, also while no
// FM register is written: a held tone), at the pacing points (pacing_point:
// at once for a live sink, every quarter of a second for a file), and at the
// end of the run.
#include <cstdint>
#include <memory>

#include "machine/core/audio_io.h"
#include "machine/devices/opl/opl2.h"
#include "machine/devices/soundblaster/sb16.h"

namespace machine {

// The linear factor of the output path for the given mixer registers.
struct OutputLevels {
  double fm_db = 0;       // register 0x34: bits 7..3, 0 = -62 dB, 31 = 0 dB
  double master_db = 0;   // register 0x30, same scale
  int gain_factor = 1;    // register 0x41: bits 7..6, x1, x2, x4, x8
  double linear() const;
};
OutputLevels output_levels(const Sb16Mixer& mixer);

class AnalogOutput : public FmAudioConsumer, public MixerListener {
 public:
  // Connects the synthesizer (if there is one) to the sink through the card's
  // mixer, listening to both for their writes.
  AnalogOutput(Sb16& card, Opl2* fm, std::unique_ptr<AudioSink> sink);
  ~AnalogOutput() override;
  AnalogOutput(const AnalogOutput&) = delete;
  AnalogOutput& operator=(const AnalogOutput&) = delete;

  void fm_output_due(int64_t now_cycles) override { render_until(now_cycles); }
  void fm_audio(const int16_t* samples, size_t frames) override;
  void before_mixer_write(int64_t now_cycles) override { render_until(now_cycles); }

  // Renders (or, without a synthesizer, fills with silence) up to machine time t.
  void render_until(int64_t t_cycles);
  // At a pacing point: a live sink hears the output up to now at once; a file
  // has only to hold all but the last moments if the run dies, so it is
  // brought up to date a quarter of a second at a time, and the synthesizer
  // renders the long stretches its fast paths need (docs/DECISIONS.md).
  void pacing_point(int64_t now_cycles);
  // Renders up to t, drains the resampler and finishes the sink. Idempotent.
  void finish(int64_t t_cycles);

  int64_t frames_in() const { return frames_in_; }
  int64_t frames_out() const { return frames_out_; }
  AudioSink& sink() { return *sink_; }

 private:
  void process(const float* in, size_t frames);
  void refresh_levels();

  Sb16& card_;
  Opl2* fm_;
  std::unique_ptr<AudioSink> sink_;
  struct Resampler;
  std::unique_ptr<Resampler> resampler_;   // none for a sink at the chip's rate
  uint32_t mixer_changes_seen_ = 0;
  bool levels_valid_ = false;
  float gain_ = 1.0f;
  int64_t frames_in_ = 0;
  int64_t frames_out_ = 0;
  bool finished_ = false;
  int64_t brought_up_cycles_ = 0;   // the last pacing point that rendered
};

}  // namespace machine
