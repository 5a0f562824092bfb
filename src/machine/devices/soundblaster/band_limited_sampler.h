#pragma once
// The card's anti-alias filter as the ADC sees it: the filtered input at a
// conversion's exact machine time, from the kernel and the working-rate
// samples around that instant.
//
// The DSP converts at nearly even intervals, so the values at the next
// instants, guessed from the last interval, are made while the processor
// halts before them: they are then ready when the DSP asks, instead of
// holding up the program's use of the sample. A file's samples never change
// once read, so a value made ahead is the one its instant gives. The next
// instant is made as it always was (reading the source further when it
// needs to); the ones after it only from samples already read, so the
// source is read at the same moments whether or not values are made ahead.
// A live source's samples may still arrive, so nothing is made ahead for it.
//
// Machine time is placed in the stream by the source clock, which a trim of
// the audio's clock may change: the values made ahead are then dropped.
#include <cstdint>

#include "machine/core/clock.h"
#include "machine/dsp/antialias_kernel.h"
#include "machine/devices/soundblaster/made_ahead_conversions.h"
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
    if (ahead_.next < ahead_.count && ahead_.instants[ahead_.next] == t_cycles) [[likely]] {
      value = ahead_.values[ahead_.next++];
      return true;
    }
    return convert_unguessed<Trimmed>(t_cycles, value);
  }
  // The conversion at t (untrimmed) when its value was made ahead: its
  // place k among the values made ahead (made_ahead().values[k]), taken as
  // convert_at takes it; -1 when it was not made ahead.
  int take_made_ahead(int64_t t_cycles) {
    if (ahead_.next < ahead_.count && ahead_.instants[ahead_.next] == t_cycles) [[likely]] return ahead_.next++;
    return -1;
  }
  // The values made ahead, which others may take (the next index moves on)
  // and finish (levels and codes), but not make.
  MadeAheadConversions& made_ahead() { return ahead_; }
  static constexpr int ahead_capacity = MadeAheadConversions::capacity;
  // Makes ahead the values of the next conversions, when they can be
  // guessed. At most halts the next one is made already.
  void prepare() {
    if (!next_made()) prepare_more();
  }
  // Whether the value of the next conversion, guessed from the last
  // interval, is made already (as it is at most halts).
  bool next_made() {
    if (ahead_.in_step && ahead_.next < ahead_.count) [[likely]] return true;
    catch_up();
    ahead_.in_step = ahead_.next < ahead_.count && ahead_.instants[ahead_.next] == last_conversion_cycles_ + interval_cycles_;
    return ahead_.in_step;
  }
  // The rest of prepare(), once next_made() has said no.
  void prepare_more();
  // The source clock has changed: the values made ahead are no longer the ones their instants give.
  void clock_changed() {
    catch_up();
    drop_made_ahead();
    ahead_.in_step = false;
    trimmed_ = clock_.trimmed();
  }

 private:
  // The kernel's row nearest a point rem / pit_input_hz of the way between
  // two working samples (0 <= rem < pit_input_hz): in 32 bits, where it fits
  // and divides sooner.
  static int phase_of(int64_t rem) {
    static_assert(int64_t{pit_input_hz} * AntialiasKernel::phases + pit_input_hz / 2 <= UINT32_MAX);
    return static_cast<int>((static_cast<uint32_t>(rem) * uint32_t{AntialiasKernel::phases} + uint32_t{pit_input_hz / 2}) /
                            uint32_t{pit_input_hz});
  }
  // Where the instant t lies among the working samples: the first of the
  // window and the kernel's row.
  struct Point {
    int64_t first;
    int phase;
  };
  template <bool Trimmed>
  Point point_at(int64_t t_cycles) const {
    // The instant lies `rem / pit_input_hz` of the way from working sample i to i + 1.
    const int64_t num = Trimmed ? trimmed_position(t_cycles) : t_cycles * rate_hz_;
    const int64_t i = num / pit_input_hz;
    const int64_t rem = num % pit_input_hz;
    const int phase = static_cast<int>((rem * AntialiasKernel::phases + pit_input_hz / 2) / pit_input_hz);
    return {i - (kernel_.before_point() - 1), phase};
  }
  // At every conversion that was not made ahead: kept inline, so that the
  // value stays in a register on its way to the mixer's gain.
  template <bool Trimmed>
  bool filtered_at(int64_t t_cycles, float& value) {
    const Point p = point_at<Trimmed>(t_cycles);
    const int64_t last = p.first + kernel_.taps() - 1;
    if (!stream_.make_up_to(last, p.first) || p.first < stream_.start_index()) return false;
    value = kernel_.apply(stream_.samples_from(p.first), p.phase);
    return true;
  }
  // A conversion at an instant not made ahead. Out of line, so that the
  // usual conversion stays small.
  template <bool Trimmed>
  [[gnu::noinline]] bool convert_unguessed(int64_t t_cycles, float& value) {
    catch_up();
    ahead_.in_step = false;
    while (ahead_.next < ahead_.count && ahead_.instants[ahead_.next] < t_cycles) ++ahead_.next;
    if (ahead_.next < ahead_.count && ahead_.instants[ahead_.next] == t_cycles) {
      value = ahead_.values[ahead_.next++];
    } else {
      drop_made_ahead();   // off the guessed instants: guessed afresh from here
      if (!filtered_at<Trimmed>(t_cycles, value)) return false;
    }
    interval_cycles_ = last_conversion_cycles_ >= 0 ? t_cycles - last_conversion_cycles_ : 0;
    last_conversion_cycles_ = t_cycles;
    taken_seen_ = ahead_.next;
    return true;
  }
  // Values made ahead are taken without a look at the last instant and the
  // interval: each follows the one before at the interval (the first, the
  // last conversion), so the interval stands and the last instant is the
  // last one taken.
  void catch_up() {
    if (ahead_.next > taken_seen_) last_conversion_cycles_ = ahead_.instants[ahead_.next - 1];
    taken_seen_ = ahead_.next;
  }
  void drop_made_ahead() {
    ahead_.reset(0);
    taken_seen_ = 0;
  }
  template <bool Trimmed>
  void make_ahead(int64_t next_cycles);

  int64_t trimmed_position(int64_t t_cycles) const;

  // Only an interval this short is taken as the next one: the stream keeps
  // enough behind a guessed instant for an earlier real one.
  static constexpr int64_t max_ahead_cycles = pit_input_hz / 100;

  AntialiasKernel kernel_;
  SourceStream& stream_;
  const SourceClock& clock_;
  // Untrimmed, the position is the time times the working rate, made here
  // without a look at the clock.
  bool trimmed_ = false;   // the clock's, for the values made ahead
  int64_t rate_hz_ = 0;
  int64_t last_conversion_cycles_ = -1;
  int64_t interval_cycles_ = 0;
  // The values made ahead, and how far they had been taken when the last
  // instant was last brought up to date.
  MadeAheadConversions ahead_;
  int taken_seen_ = 0;
};

}  // namespace machine
