#pragma once
// A source of the radio's audio for tests.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>

#include "machine/core/audio_io.h"

namespace test_support {

// A sine (or silence) at a given rate and amplitude for a given time, handed
// out in uneven blocks as a decoder would.
class ToneSource : public machine::AudioSource {
 public:
  ToneSource(double rate, double freq, double amplitude, double seconds, bool live = false)
      : rate_(rate), freq_(freq), amp_(amplitude), total_(static_cast<int64_t>(seconds * rate)), live_(live) {}
  // From `at_seconds` on, the amplitude is `later`.
  ToneSource& change_at(double at_seconds, double later) {
    change_at_ = static_cast<int64_t>(at_seconds * rate_);
    later_ = later;
    return *this;
  }
  double rate_hz() const override { return rate_; }
  size_t read(float* out, size_t max_frames) override {
    size_t n = std::min<size_t>(max_frames, 777);
    if (live_) n = std::min<int64_t>(n, available_ - pos_);
    n = std::min<int64_t>(n, total_ - pos_);
    for (size_t i = 0; i < n; ++i, ++pos_) {
      const double a = pos_ >= change_at_ ? later_ : amp_;
      out[i] = static_cast<float>(a * std::sin(2.0 * std::numbers::pi * freq_ * static_cast<double>(pos_) / rate_));
    }
    return n;
  }
  bool ended() const override { return !live_ && pos_ >= total_; }
  bool live() const override { return live_; }
  std::string describe() const override { return "tone"; }
  void make_available(int64_t frames) { available_ = frames; }

 private:
  double rate_, freq_, amp_;
  int64_t total_, pos_ = 0;
  bool live_;
  int64_t available_ = 0;
  int64_t change_at_ = INT64_MAX;
  double later_ = 0.0;
};

}  // namespace test_support
