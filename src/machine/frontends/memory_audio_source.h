#pragma once
// Audio input from samples held in memory (a signal made at start): read
// once from the start, then over, as a recording is.
#include <string>
#include <vector>

#include "machine/core/audio_io.h"

namespace machine {

class MemoryAudioSource : public AudioSource {
 public:
  MemoryAudioSource(std::vector<float> samples, double rate_hz, std::string description)
      : samples_(std::move(samples)), rate_hz_(rate_hz), description_(std::move(description)) {}

  double rate_hz() const override { return rate_hz_; }
  size_t read(float* out, size_t max_frames) override;
  bool ended() const override { return position_ >= samples_.size(); }
  bool live() const override { return false; }
  std::optional<int64_t> length_frames() const override { return static_cast<int64_t>(samples_.size()); }
  std::string describe() const override { return description_; }

 private:
  std::vector<float> samples_;
  double rate_hz_ = 0;
  std::string description_;
  size_t position_ = 0;
};

}  // namespace machine
