#pragma once
// The card's anti-alias filter as the ADC sees it: the filtered input at a
// conversion's exact machine time, from the kernel and the working-rate
// samples around that instant.
//
// The DSP converts at nearly even intervals, so the value at the next
// instant, guessed from the last interval, is made while the processor halts
// before it: it is then ready when the DSP asks, instead of holding up the
// program's use of the sample. A file's samples never change once read, so
// the value made ahead is the one the instant would give; a live source's
// may still arrive, so nothing is made ahead for it.
//
// Machine time is placed in the stream by the source clock, which a trim of
// the audio's clock may change: the value made ahead is then dropped.
#include <cstdint>

#include "machine/core/clock.h"
#include "machine/dsp/antialias_kernel.h"
#include "machine/devices/soundblaster/source_clock.h"
#include "machine/devices/soundblaster/source_stream.h"

namespace machine {

class BandLimitedSampler {
 public:
  // The stream must hold at least kernel.taps() samples of silence before index 0.
  BandLimitedSampler(AntialiasKernel kernel, SourceStream& stream, const SourceClock& clock);

  // Working samples each value is made from.
  int window_samples() const { return kernel_.taps(); }

  // The filter's output for a conversion at t (t never decreases); false
  // when a live source has nothing for it yet. Trimmed: whether the source
  // clock may be trimmed (the untrimmed path does not look at it).
  template <bool Trimmed>
  bool convert_at(int64_t t_cycles, float& value) {
    if (t_cycles == ahead_cycles_) {
      value = ahead_value_;
    } else if (!filtered_at<Trimmed>(t_cycles, value)) {
      return false;
    }
    interval_cycles_ = last_conversion_cycles_ >= 0 ? t_cycles - last_conversion_cycles_ : 0;
    last_conversion_cycles_ = t_cycles;
    return true;
  }
  // Makes ahead the value of the next conversion, when it can be guessed.
  void prepare();
  // The source clock has changed: a value made ahead is no longer the one its instant gives.
  void clock_changed() {
    ahead_cycles_ = -1;
    trimmed_ = clock_.trimmed();
  }

 private:
  // At every conversion: kept inline, so that the value stays in a register
  // on its way to the mixer's gain.
  template <bool Trimmed>
  bool filtered_at(int64_t t_cycles, float& value) {
    // The instant lies `rem / pit_input_hz` of the way from working sample i to i + 1.
    const int64_t num = Trimmed ? trimmed_position(t_cycles) : t_cycles * rate_hz_;
    const int64_t i = num / pit_input_hz;
    const int64_t rem = num % pit_input_hz;
    const int phase = static_cast<int>((rem * AntialiasKernel::phases + pit_input_hz / 2) / pit_input_hz);
    const int64_t first = i - (kernel_.before_point() - 1);
    const int64_t last = first + kernel_.taps() - 1;
    if (!stream_.make_up_to(last, first) || first < stream_.start_index()) return false;
    value = kernel_.apply(stream_.samples_from(first), phase);
    return true;
  }

  int64_t trimmed_position(int64_t t_cycles) const;

  // Only an interval this short is taken as the next one: the stream keeps
  // enough behind a guessed instant for an earlier real one.
  static constexpr int64_t max_ahead_cycles = pit_input_hz / 100;

  AntialiasKernel kernel_;
  SourceStream& stream_;
  const SourceClock& clock_;
  // Untrimmed, the position is the time times the working rate, made here
  // without a look at the clock.
  bool trimmed_ = false;   // the clock's, for the value made ahead
  int64_t rate_hz_ = 0;
  int64_t last_conversion_cycles_ = -1;
  int64_t interval_cycles_ = 0;
  int64_t ahead_cycles_ = -1;   // the instant of ahead_value_
  float ahead_value_ = 0.0f;
};

}  // namespace machine
