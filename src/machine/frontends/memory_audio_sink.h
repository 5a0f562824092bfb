#pragma once
// The card's output kept in memory, at any rate (a fraction of a hertz
// included: a sound card whose clock is off).
#include <vector>

#include "machine/core/audio_io.h"

namespace machine {

class MemoryAudioSink : public AudioSink {
 public:
  explicit MemoryAudioSink(double rate_hz) : rate_hz_(rate_hz) {}

  double rate_hz() const override { return rate_hz_; }
  void write(const float* in, size_t frames) override { samples_.insert(samples_.end(), in, in + frames); }
  bool live() const override { return false; }

  const std::vector<float>& samples() const { return samples_; }
  std::vector<float> take_samples() { return std::move(samples_); }

 private:
  double rate_hz_ = 0;
  std::vector<float> samples_;
};

}  // namespace machine
