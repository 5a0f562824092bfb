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

void BandLimitedSampler::prepare() {
  if (stream_.live() || interval_cycles_ <= 0 || interval_cycles_ > max_ahead_cycles) return;
  const int64_t next = last_conversion_cycles_ + interval_cycles_;
  if (ahead_next_ < ahead_count_) {
    if (ahead_cycles_[ahead_next_] == next) return;   // made already
    ahead_next_ = ahead_count_ = 0;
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
  ahead_cycles_[0] = next_cycles;
  ahead_values_[0] = value;
  // The instants after it, as far as the samples read so far reach.
  const float* windows[ahead_capacity - 1];
  int phases[ahead_capacity - 1];
  int n = 0;
  for (; n < ahead_capacity - 1; ++n) {
    const int64_t t = next_cycles + (n + 1) * interval_cycles_;
    const Point p = point_at<Trimmed>(t);
    if (p.first + kernel_.taps() > stream_.end_index() || p.first < stream_.start_index()) break;
    windows[n] = stream_.samples_from(p.first);
    phases[n] = p.phase;
    ahead_cycles_[n + 1] = t;
  }
  kernel_.apply_each(windows, phases, ahead_values_ + 1, n);
  ahead_next_ = 0;
  ahead_count_ = n + 1;
}

}  // namespace machine
