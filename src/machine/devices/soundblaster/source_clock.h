#pragma once
// Where machine time falls in the card's input audio: the position in the
// working-rate stream, in 1/pit_input_hz of a working sample (working sample
// i lies at position i * pit_input_hz). Untrimmed, machine time t is position
// t * rate, exactly as the audio's own clock says.
//
// A trim corrects the audio's clock against machine time: ppm > 0 says the
// signal in the audio runs fast (the sending station's clock ran fast against
// the one that made the audio), so the audio is read slower, 1 / (1 + ppm
// 1e-6) of a working second per machine second, and a picture that leaned
// prints upright. The scale is a 32-bit binary fraction (steps of 0.0002
// ppm) applied in integer arithmetic from an anchor, so every position is
// exact and the same on every run; a new trim starts where the old one left
// off, so the position never jumps.
#include <cstdint>

#include "machine/core/clock.h"

namespace machine {

// The board's setting: the audio's clock taken as it is, trimmed by a fixed
// amount, or trimmed by an estimate made from the signal as it goes.
struct InputClockTrim {
  enum class Mode { none, fixed, automatic };
  Mode mode = Mode::none;
  double ppm = 0.0;   // the fixed trim
  static constexpr double max_ppm = 20000.0;
};

class SourceClock {
 public:
  explicit SourceClock(int rate_hz) : rate_hz_(rate_hz) {}

  int rate_hz() const { return static_cast<int>(rate_hz_); }

  // The position at machine time t (t >= 0, and not before the last trim).
  int64_t position_at(int64_t t_cycles) const {
    if (!trimmed_) return t_cycles * rate_hz_;
    const __int128 scaled = static_cast<__int128>((t_cycles - anchor_cycles_) * rate_hz_) * scale_;
    return anchor_position_ + static_cast<int64_t>(scaled >> scale_bits);
  }
  // The working sample at or before machine time t (0 before time 0).
  int64_t index_at(int64_t t_cycles) const { return position_at(t_cycles < 0 ? 0 : t_cycles) / pit_input_hz; }

  // From machine time t on (never earlier than a previous trim), the audio
  // is read as if its clock ran ppm fast (|ppm| <= InputClockTrim::max_ppm).
  void set_trim(double ppm, int64_t from_cycles);
  double trim_ppm() const { return ppm_; }
  bool trimmed() const { return trimmed_; }

 private:
  static constexpr int scale_bits = 32;

  int64_t rate_hz_ = 0;
  bool trimmed_ = false;   // false: the exact untrimmed mapping from time 0
  double ppm_ = 0.0;
  int64_t scale_ = int64_t{1} << scale_bits;   // working seconds per machine second, 32-bit fraction
  int64_t anchor_cycles_ = 0;
  int64_t anchor_position_ = 0;
};

}  // namespace machine
