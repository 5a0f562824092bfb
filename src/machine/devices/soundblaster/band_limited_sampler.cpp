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
  if (next == ahead_cycles_) return;
  if (trimmed_ ? filtered_at<true>(next, ahead_value_) : filtered_at<false>(next, ahead_value_)) ahead_cycles_ = next;
}

}  // namespace machine
