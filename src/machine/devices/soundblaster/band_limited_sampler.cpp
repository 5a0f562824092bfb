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
  int64_t i = first.first, rem = 0;
  int64_t step_i = 0, step_rem = 0;
  if constexpr (!Trimmed) {
    rem = (next_cycles * rate_hz_) % pit_input_hz;
    step_i = interval_cycles_ * rate_hz_ / pit_input_hz;
    step_rem = interval_cycles_ * rate_hz_ % pit_input_hz;
  }
  const int64_t taps = kernel_.taps(), end = stream_.end_index(), start = stream_.start_index();
  int n = 0;
  for (; n < ahead_capacity - 1; ++n) {
    const int64_t t = next_cycles + (n + 1) * interval_cycles_;
    Point p;
    if constexpr (Trimmed) {
      p = point_at<Trimmed>(t);
    } else {
      i += step_i;
      rem += step_rem;
      if (rem >= pit_input_hz) {
        rem -= pit_input_hz;
        ++i;
      }
      p = {i, phase_of(rem)};
    }
    if (p.first + taps > end || p.first < start) break;
    windows[n] = stream_.samples_from(p.first);
    rows[n] = kernel_.row(p.phase);
    ahead_.instants[n + 1] = t;
  }
  kernel_.apply_rows(windows, rows, ahead_.values + 1, n);
  ahead_.reset(n + 1);
  taken_seen_ = 0;
  ahead_.in_step = true;
}

}  // namespace machine
