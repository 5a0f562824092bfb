#include "machine/devices/soundblaster/band_limited_sampler.h"

#include <utility>

namespace machine {

BandLimitedSampler::BandLimitedSampler(AntialiasKernel kernel, SourceStream& stream)
    : kernel_(std::move(kernel)), stream_(stream) {}

bool BandLimitedSampler::filtered_at(int64_t t_cycles, float& value) {
  // The instant lies `rem / pit_input_hz` of the way from working sample i to i + 1.
  const int64_t num = t_cycles * stream_.working_rate_hz();
  const int64_t i = num / pit_input_hz;
  const int64_t rem = num % pit_input_hz;
  const int phase = static_cast<int>((rem * AntialiasKernel::phases + pit_input_hz / 2) / pit_input_hz);
  const int64_t first = i - (kernel_.before_point() - 1);
  const int64_t last = first + kernel_.taps() - 1;
  if (!stream_.make_up_to(last, first) || first < stream_.start_index()) return false;
  value = kernel_.apply(stream_.samples_from(first), phase);
  return true;
}

bool BandLimitedSampler::convert_at(int64_t t_cycles, float& value) {
  if (t_cycles == ahead_cycles_) {
    value = ahead_value_;
  } else if (!filtered_at(t_cycles, value)) {
    return false;
  }
  interval_cycles_ = last_conversion_cycles_ >= 0 ? t_cycles - last_conversion_cycles_ : 0;
  last_conversion_cycles_ = t_cycles;
  return true;
}

void BandLimitedSampler::prepare() {
  if (stream_.live() || interval_cycles_ <= 0 || interval_cycles_ > max_ahead_cycles) return;
  const int64_t next = last_conversion_cycles_ + interval_cycles_;
  if (next != ahead_cycles_ && filtered_at(next, ahead_value_)) ahead_cycles_ = next;
}

}  // namespace machine
