#include "machine/radio/transmit_filter.h"

#include <algorithm>

#include "machine/dsp/band_pass_design.h"

namespace machine {

std::vector<float> transmit_filter_taps(double rate_hz, double width_hz) {
  using Shape = TransmitFilterShape;
  // A narrow filter falls as steeply as its width allows: its two edges meet at the centre.
  const double transition_hz = std::min(Shape::transition_hz, width_hz / 2);
  return design_band_pass({rate_hz, Shape::centre_hz, width_hz, transition_hz, Shape::stop_band_db});
}

TransmitFilter::TransmitFilter(std::unique_ptr<AudioSink> sink, double width_hz)
    : sink_(std::move(sink)), width_hz_(width_hz), filter_(transmit_filter_taps(sink_->rate_hz(), width_hz)) {
  if (!sink_->live()) to_drop_ = filter_.delay_frames();
}

void TransmitFilter::write(const float* in, size_t frames) {
  frames_in_ += frames;
  filter_through(in, frames);
}

void TransmitFilter::filter_through(const float* in, size_t frames) {
  buffer_.resize(std::max(buffer_.size(), frames));
  filter_.process(in, buffer_.data(), frames);
  const size_t dropped = std::min(to_drop_, frames);
  to_drop_ -= dropped;
  if (frames > dropped) sink_->write(buffer_.data() + dropped, frames - dropped);
  frames_out_ += frames - dropped;
}

bool TransmitFilter::finish() {
  if (!sink_->live()) {
    // The tail still in the filter, until the file is as long as the card's output.
    const std::vector<float> zeros(1024, 0.0f);
    while (frames_out_ < frames_in_) filter_through(zeros.data(), std::min(zeros.size(), frames_in_ - frames_out_ + to_drop_));
  }
  return sink_->finish();
}

}  // namespace machine
