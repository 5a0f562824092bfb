#pragma once
// The radio's receive offset (RIT) applied to its audio: every frequency
// moved down by the shift (a positive shift brings a signal at 1000 Hz to
// 850 Hz with 150 Hz), at the source's own rate, on its way to the card. The
// audio is made analytic (itself, delayed, and a Hilbert FIR's output) and
// mixed with a complex oscillator; the real part is kept. The shift may be
// changed at any time, the oscillator's phase running on. The recording's
// timeline is kept: the Hilbert FIR's delay (its half length, about 5 ms at
// 48 kHz) is taken back by dropping the outputs made before the first sample
// and giving as many after the last, so output sample n is input sample n,
// shifted.
//
// A live source cannot be read ahead: through the filter its audio comes that
// delay late. Without a shift a live source's audio is passed on as it
// comes, the filter's history kept up to date, so that the window's stage
// adds no delay until the operator tunes; a change from no shift to a shift
// then plays the delay's last samples again, and back to none skips them
// (a few milliseconds, once, as the radio is tuned).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "machine/core/audio_source_stage.h"
#include "machine/dsp/hilbert_fir.h"

namespace machine {

class RxShift : public AudioSourceStage {
 public:
  // The shifts the option and the waterfall accept, in hertz either way.
  static constexpr double max_shift_hz = 2500.0;

  RxShift(std::unique_ptr<AudioSource> source, double shift_hz);

  // Clamped to +-max_shift_hz.
  void set_shift_hz(double shift_hz);
  double shift_hz() const { return shift_hz_; }
  // How far ahead of its output the shift reads the source (none for a live
  // source without a shift).
  int delay_samples() const { return passing_live() ? 0 : fir_.half_length; }

  // ---- AudioSource: the samples shifted, and the filter's tail after the source's end ----
  size_t read(float* out, size_t max_frames) override;
  bool ended() const override { return source().ended() && flush_left_ == 0; }

 private:
  // The block through the filter, its history kept; turned by the
  // oscillator unless it stands still at phase 0 (no shift, never tuned),
  // when every sample is its own centre and the filter need not be worked
  // out (a window's reception at no cost, and a non-finite sample stays one).
  void shift_block(float* samples, size_t n);
  void turn_block(float* samples, size_t n);
  bool unturned() const { return shift_hz_ == 0.0 && osc_re_ == 1.0 && osc_im_ == 0.0; }
  bool passing_live() const { return source().live() && shift_hz_ == 0.0; }
  void keep_history(const float* samples, size_t n);

  double shift_hz_ = 0.0;
  HilbertFir fir_;
  std::vector<float> taps_;            // fir_.odd_taps, padded with zeros to a multiple of 8
  std::vector<float> block_;           // the last 2M inputs, then the new ones
  std::vector<float> phase_[2];        // block_ split into its even and odd samples
  std::vector<float> hilbert_;         // the Hilbert FIR's outputs for a block
  double osc_re_ = 1.0, osc_im_ = 0.0;     // cos and sin of the oscillator's phase
  double step_re_ = 1.0, step_im_ = 0.0;   // its turn per sample
  int lead_left_ = 0;                  // outputs still to drop at the start
  int flush_left_ = 0;                 // samples still to give after the source's end
};

}  // namespace machine
