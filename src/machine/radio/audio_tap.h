#pragma once
// Taps the radio's audio on its way to the card: every sample read from the
// source is also handed to a listener (the waterfall), unchanged.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "machine/core/audio_io.h"

namespace machine {

class AudioTap : public AudioSource {
 public:
  using Listener = std::function<void(const float* samples, size_t frames)>;
  AudioTap(std::unique_ptr<AudioSource> source, Listener listener)
      : source_(std::move(source)), listener_(std::move(listener)) {}

  double rate_hz() const override { return source_->rate_hz(); }
  size_t read(float* out, size_t max_frames) override {
    const size_t got = source_->read(out, max_frames);
    if (got > 0 && listener_) listener_(out, got);
    return got;
  }
  bool ended() const override { return source_->ended(); }
  bool live() const override { return source_->live(); }
  int64_t frames_captured() const override { return source_->frames_captured(); }
  std::optional<int64_t> length_frames() const override { return source_->length_frames(); }
  std::string describe() const override { return source_->describe(); }
  const std::string& error() const override { return source_->error(); }

 private:
  std::unique_ptr<AudioSource> source_;
  Listener listener_;
};

}  // namespace machine
