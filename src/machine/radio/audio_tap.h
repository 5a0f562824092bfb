#pragma once
// Taps the radio's audio on its way to the card: every sample read from the
// source is also handed to a listener (the waterfall), unchanged.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "machine/core/audio_source_stage.h"

namespace machine {

class AudioTap : public AudioSourceStage {
 public:
  using Listener = std::function<void(const float* samples, size_t frames)>;
  AudioTap(std::unique_ptr<AudioSource> source, Listener listener)
      : AudioSourceStage(std::move(source)), listener_(std::move(listener)) {}

  size_t read(float* out, size_t max_frames) override {
    const size_t got = source().read(out, max_frames);
    if (got > 0 && listener_) listener_(out, got);
    return got;
  }

 private:
  Listener listener_;
};

}  // namespace machine
