#pragma once
// A stage on the radio's audio between its source and the card: it holds
// the source and answers for it everything but what the stage changes (a
// stage that alters the samples or their count overrides read and ended).
#include <memory>
#include <optional>
#include <string>

#include "machine/core/audio_io.h"

namespace machine {

class AudioSourceStage : public AudioSource {
 public:
  explicit AudioSourceStage(std::unique_ptr<AudioSource> source) : source_(std::move(source)) {}

  double rate_hz() const override { return source_->rate_hz(); }
  size_t read(float* out, size_t max_frames) override { return source_->read(out, max_frames); }
  bool ended() const override { return source_->ended(); }
  bool live() const override { return source_->live(); }
  int64_t frames_captured() const override { return source_->frames_captured(); }
  std::optional<int64_t> length_frames() const override { return source_->length_frames(); }
  std::string describe() const override { return source_->describe(); }
  const std::string& error() const override { return source_->error(); }

 protected:
  AudioSource& source() { return *source_; }
  const AudioSource& source() const { return *source_; }

 private:
  std::unique_ptr<AudioSource> source_;
};

}  // namespace machine
