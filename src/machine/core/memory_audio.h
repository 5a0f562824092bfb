#pragma once
// Audio plugs held in memory: a signal made at start played as a recording
// (or as a live device would deliver it), and the card's output kept.
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "machine/core/audio_io.h"

namespace machine {

// How a memory source hands out its samples.
struct MemoryAudioDelivery {
  size_t piece_frames = std::numeric_limits<size_t>::max();   // at most this many a read
  bool live = false;   // as a capture device: never ended, its frames counted as captured
};

class MemoryAudioSource : public AudioSource {
 public:
  using Delivery = MemoryAudioDelivery;
  MemoryAudioSource(std::vector<float> samples, double rate_hz, std::string description = "memory",
                    Delivery delivery = {})
      : samples_(std::move(samples)), rate_hz_(rate_hz), description_(std::move(description)), delivery_(delivery) {}

  double rate_hz() const override { return rate_hz_; }
  size_t read(float* out, size_t max_frames) override;
  bool ended() const override { return !delivery_.live && position_ >= samples_.size(); }
  bool live() const override { return delivery_.live; }
  int64_t frames_captured() const override { return delivery_.live ? static_cast<int64_t>(position_) : 0; }
  std::optional<int64_t> length_frames() const override {
    if (delivery_.live) return std::nullopt;
    return static_cast<int64_t>(samples_.size());
  }
  std::string describe() const override { return description_; }

 private:
  std::vector<float> samples_;
  double rate_hz_ = 0;
  std::string description_;
  Delivery delivery_;
  size_t position_ = 0;
};

// The card's output kept in memory, at any rate (a fraction of a hertz
// included: a sound card whose clock is off): in the sink itself, or
// appended to a vector of the caller's that outlives the board.
class MemoryAudioSink : public AudioSink {
 public:
  explicit MemoryAudioSink(double rate_hz) : rate_hz_(rate_hz), out_(&own_) {}
  MemoryAudioSink(double rate_hz, std::vector<float>& into) : rate_hz_(rate_hz), out_(&into) {}

  double rate_hz() const override { return rate_hz_; }
  void write(const float* in, size_t frames) override { out_->insert(out_->end(), in, in + frames); }
  bool live() const override { return false; }

  const std::vector<float>& samples() const { return *out_; }
  std::vector<float> take_samples() { return std::move(*out_); }

 private:
  double rate_hz_ = 0;
  std::vector<float> own_;
  std::vector<float>* out_;
};

}  // namespace machine
