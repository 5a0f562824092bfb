#include "machine/devices/soundblaster/band_limited_sampler.h"

#include <utility>

namespace machine {

BandLimitedSampler::BandLimitedSampler(AntialiasKernel kernel, SourceStream& stream, const SourceClock& clock)
    : kernel_(std::move(kernel)),
      stream_(stream),
      clock_(clock),
      trimmed_(clock.trimmed()),
      rate_hz_(clock.rate_hz()) {}

int64_t BandLimitedSampler::trimmed_position(int64_t t_cycles) const { return clock_.position_at(t_cycles); }

void BandLimitedSampler::prepare_more() {
  if (stream_.live() || interval_cycles_ <= 0 || interval_cycles_ > max_ahead_cycles) return;
  const int64_t next = last_conversion_cycles_ + interval_cycles_;
  if (ahead_.next < ahead_.count) {
    if (ahead_.instants[ahead_.next] == next) return;   // made already
    drop_made_ahead();
  }
  if (trimmed_)
    make_ahead<true>(next);
  else
    make_ahead<false>(next);
}

namespace {
// Where the instants of an untrimmed run lie, one interval after another:
// the working sample at or before each and the nearest of the kernel's
// rows, carried from one instant to the next in whole numbers, without a
// division (the same rows as phase_of gives).
struct EvenSteps {
  static constexpr int64_t hz = pit_input_hz;
  static constexpr int64_t phases = AntialiasKernel::phases;
  int64_t index, rem;          // the instant lies rem / hz of the way from index to index + 1
  int64_t row_q, row_r;        // (rem * phases + hz / 2) as row_q * hz + row_r
  int64_t step_index, step_rem, step_q, step_r;

  EvenSteps(int64_t first_index, int64_t first_rem, int64_t interval_cycles, int64_t rate_hz)
      : index(first_index), rem(first_rem) {
    const int64_t num = rem * phases + hz / 2;
    row_q = num / hz;
    row_r = num % hz;
    step_index = interval_cycles * rate_hz / hz;
    step_rem = interval_cycles * rate_hz % hz;
    step_q = step_rem * phases / hz;
    step_r = step_rem * phases % hz;
  }
  void advance() {
    index += step_index;
    rem += step_rem;
    const bool wraps = rem >= hz;
    rem -= wraps ? hz : 0;
    index += wraps ? 1 : 0;
    row_r += step_r;
    const bool carries = row_r >= hz;
    row_r -= carries ? hz : 0;
    row_q += step_q + (carries ? 1 : 0) - (wraps ? phases : 0);
  }
};
}  // namespace

template <bool Trimmed>
void BandLimitedSampler::make_ahead(int64_t next_cycles) {
  float value = 0.0f;
  if (!filtered_at<Trimmed>(next_cycles, value)) return;
  ahead_.instants[0] = next_cycles;
  ahead_.values[0] = value;
  // The instants after it, as far as the samples read so far reach.
  // Untrimmed, each lies interval * rate positions after the one before.
  const float* windows[ahead_capacity - 1];
  const float* rows[ahead_capacity - 1];
  const Point first = point_at<Trimmed>(next_cycles);
  const int64_t taps = kernel_.taps(), end = stream_.end_index(), start = stream_.start_index();
  int n = 0;
  if constexpr (Trimmed) {
    for (; n < ahead_capacity - 1; ++n) {
      const int64_t t = next_cycles + (n + 1) * interval_cycles_;
      const Point p = point_at<Trimmed>(t);
      if (p.first + taps > end || p.first < start) break;
      windows[n] = stream_.samples_from(p.first);
      rows[n] = kernel_.row(p.phase);
      ahead_.instants[n + 1] = t;
    }
  } else {
    EvenSteps at(first.first, (next_cycles * rate_hz_) % pit_input_hz, interval_cycles_, rate_hz_);
    for (; n < ahead_capacity - 1; ++n) {
      at.advance();
      if (at.index + taps > end || at.index < start) break;
      windows[n] = stream_.samples_from(at.index);
      rows[n] = kernel_.row(static_cast<int>(at.row_q));
      ahead_.instants[n + 1] = next_cycles + (n + 1) * interval_cycles_;
    }
  }
  kernel_.apply_rows(windows, rows, ahead_.values + 1, n);
  ahead_.reset(n + 1);
  taken_seen_ = 0;
  in_step_ = true;
}

}  // namespace machine
