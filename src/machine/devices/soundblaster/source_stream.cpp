#include "machine/devices/soundblaster/source_stream.h"

#include "machine/devices/soundblaster/soxr_library.h"
#include "machine/dsp/antialias_kernel.h"

#include <algorithm>
#include <cmath>
#include <cstring>


namespace machine {

namespace {

// Replaces NaN and infinities (all exponent bits set) among n samples by 0
// and returns how many there were. The block is checked 16 samples at a
// time, in four vectors of four, and fixed only when one is found, so the
// usual case costs little.
size_t silence_non_finite(float* samples, size_t n) {
  using Bits = uint32_t __attribute__((vector_size(16)));
  using Mask = int32_t __attribute__((vector_size(16)));
  constexpr uint32_t exponent_bits = 0x7F800000u;
  auto non_finite = [&](size_t at) {
    Bits v;
    std::memcpy(&v, samples + at, sizeof v);
    return (v & exponent_bits) == exponent_bits;
  };
  Mask found = {};
  size_t i = 0;
  for (; i + 16 <= n; i += 16) found |= non_finite(i) | non_finite(i + 4) | non_finite(i + 8) | non_finite(i + 12);
  for (; i + 4 <= n; i += 4) found |= non_finite(i);
  bool any = (found[0] | found[1] | found[2] | found[3]) != 0;
  for (; i < n; ++i) any |= !std::isfinite(samples[i]);
  if (!any) return 0;
  size_t count = 0;
  for (i = 0; i < n; ++i) {
    if (!std::isfinite(samples[i])) {
      samples[i] = 0.0f;
      ++count;
    }
  }
  return count;
}

}  // namespace

void SourceStream::SoxrDeleter::operator()(soxr* resampler) const { library->destroy(resampler); }

SourceStream::SourceStream(std::unique_ptr<AudioSource> source, int working_rate_hz, int window_samples,
                           SampleStage& stage)
    : source_(std::move(source)),
      stage_(stage),
      rate_hz_(working_rate_hz),
      window_samples_(window_samples),
      live_(source_ && source_->live()),
      finite_only_(source_ && source_->finite_only()) {
  const double source_rate_hz = source_ ? source_->rate_hz() : 0.0;
  const double factor = source_rate_hz / rate_hz_;
  if (source_rate_hz > rate_hz_ && factor == std::floor(factor)) {
    // Flat through what the anti-alias filter passes, and what would fold
    // into that band at the working rate stopped well below the filter's own
    // stop band.
    const double band_hz = AntialiasKernel::stop_edge_hz;
    decimator_ = std::make_unique<Decimator>(source_rate_hz, static_cast<int>(factor), band_hz, rate_hz_ - band_hz,
                                             decimator_stop_db);
    readable_ = true;
  } else if (source_rate_hz > 0.0 && source_rate_hz != rate_hz_) {
    soxr_ = soxr_library(resampler_error_);
    if (soxr_) {
      soxr_error_t err = nullptr;
      const soxr_io_spec_t io = soxr_->io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
      // Only the band below 1500 Hz matters after the anti-alias filter: going
      // down, a wide transition band (flat to 2000 Hz, stopped from 4000 Hz)
      // and 16-bit precision are enough and cost much less than the defaults.
      soxr_quality_spec_t q = soxr_->quality_spec(SOXR_MQ, 0);
      if (source_rate_hz > rate_hz_) {
        q.passband_end = 0.5;
        q.stopband_begin = 1.0;
      }
      resampler_ = std::unique_ptr<soxr, SoxrDeleter>(soxr_->create(source_rate_hz, rate_hz_, 1, &err, &io, &q, nullptr),
                                                      SoxrDeleter{soxr_});
      if (err) resampler_.reset();
    }
    readable_ = resampler_ != nullptr;
  } else {
    readable_ = source_rate_hz > 0.0;
  }
  if (!readable_) drained_ = true;   // nothing can be read: silence from the start
  read_every_call_ = live_ && readable_;
  in_block_.resize(read_block_frames);
  const size_t out_capacity =
      static_cast<size_t>(read_block_frames * rate_hz_ / std::max(source_rate_hz, 1.0)) + silence_block_samples;
  out_block_.resize(std::max(out_capacity, read_block_frames));
  keep_behind_samples_ = window_samples_ + rate_hz_ / 50;   // 20 ms more than the window
  // Two capture blocks of 10 ms and a little: realtime runs follow the device's clock, so its
  // blocks arrive before they are due, and the tone is painted that much sooner.
  live_latency_samples_ = static_cast<int64_t>(0.025 * rate_hz_);
  live_max_lead_samples_ = static_cast<int64_t>(0.5 * rate_hz_);
  // The window before the first sample reads silence.
  samples_.assign(static_cast<size_t>(window_samples_), 0.0f);
  start_index_ = -window_samples_;
}

SourceStream::~SourceStream() = default;

bool SourceStream::make_more(int64_t last_index, int64_t keep_from_index) {
  if (read_every_call_) pull_live(last_index);
  while (end_index() <= last_index) {
    compact(keep_from_index);
    if (!produce(last_index)) return false;
  }
  compact(keep_from_index);
  return true;
}

// Makes more working samples; false when a live source has nothing yet.
bool SourceStream::produce(int64_t want_index) {
  if (drained_) {   // after the end: silence, through which the filter's tail dies away
    std::fill_n(out_block_.begin(), silence_block_samples, 0.0f);
    append(out_block_.data(), silence_block_samples);
    return true;
  }
  if (live_) return pull_live(want_index);
  const size_t got = read_source();
  if (got == 0) {
    if (!source_->ended()) return false;
    // Drain what the resampler or the decimator still holds.
    if (decimator_) {
      decimated_.clear();
      decimator_->drain(decimated_);
      append(decimated_.data(), decimated_.size());
    }
    while (resampler_) {
      size_t out_done = 0;
      soxr_->process(resampler_.get(), nullptr, 0, nullptr, out_block_.data(), out_block_.size(), &out_done);
      if (out_done == 0) break;
      append(out_block_.data(), out_done);
    }
    drained_ = true;
    data_end_index_ = end_index();
    return true;
  }
  take(got);
  return true;
}

// Takes all a live device has captured, so that its audio is queued as it
// arrives; false when it had nothing new.
bool SourceStream::pull_live(int64_t want_index) {
  size_t got = read_source();
  if (got == 0) return false;
  if (end_index() < want_index) {
    // Starved (at the start, or after a hiccup of the device): the new audio
    // is placed a little ahead of the present time, so that the device's
    // blocks arrive before they are due from then on. The window before it
    // reads silence.
    samples_.assign(static_cast<size_t>(window_samples_), 0.0f);
    start_index_ = want_index + live_latency_samples_ - window_samples_;
  }
  do take(got);
  while ((got = read_source()) > 0);
  // A backlog (captured while nothing sampled, or a device clock running
  // ahead of the machine) is trimmed to the newest audio.
  if (end_index() - want_index > live_max_lead_samples_) {
    samples_.erase(samples_.begin(), samples_.end() - live_latency_samples_ - window_samples_);
    start_index_ = want_index - window_samples_;
  }
  return true;
}

// Up to a block of source frames, non-finite ones silenced: into in_block_,
// or straight into the decimator's store, where take() hands them over.
size_t SourceStream::read_source() {
  float* into = decimator_ ? decimator_->input_space(in_block_.size()) : in_block_.data();
  const size_t got = source_->read(into, in_block_.size());
  if (!finite_only_) non_finite_samples_ += silence_non_finite(into, got);
  return got;
}

// Passes the `frames` source frames just read on, through the decimator or
// the resampler if any.
void SourceStream::take(size_t frames) {
  if (decimator_) {
    decimated_.clear();
    decimator_->commit(frames, decimated_);
    append(decimated_.data(), decimated_.size());
    return;
  }
  if (!resampler_) {
    append(in_block_.data(), frames);
    return;
  }
  size_t consumed = 0;
  while (consumed < frames) {
    size_t in_done = 0, out_done = 0;
    soxr_->process(resampler_.get(), in_block_.data() + consumed, frames - consumed, &in_done, out_block_.data(),
                   out_block_.size(), &out_done);
    consumed += in_done;
    if (out_done) append(out_block_.data(), out_done);
    if (in_done == 0 && out_done == 0) break;
  }
}

// Stores n working samples through the stage. Blocks are made just ahead of
// the read point (at most one source block, 1024 frames), so a change of the
// stage's settings takes effect within that time.
void SourceStream::append(const float* samples, size_t n) {
  const size_t old = samples_.size();
  samples_.resize(old + n);
  stage_.process(samples, samples_.data() + old, n);
}

// Drops what lies well behind the read point.
void SourceStream::compact(int64_t keep_from_index) {
  if (keep_from_index - start_index_ > compact_after_samples) {
    const int64_t drop =
        std::min<int64_t>(keep_from_index - start_index_ - keep_behind_samples_, static_cast<int64_t>(samples_.size()));
    samples_.erase(samples_.begin(), samples_.begin() + drop);
    start_index_ += drop;
  }
}

}  // namespace machine
