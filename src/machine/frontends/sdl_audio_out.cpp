// Built into the SDL module (sdl_module.h): the playback device.
#include "machine/frontends/sdl_audio_out.h"

#include <SDL.h>

#include <algorithm>

#include <vector>

#include "machine/frontends/sdl_module.h"
#include "machine/frontends/sdl_start.h"

namespace machine {

namespace {
class SdlPlayback : public LiveAudioSink {
 public:
  SdlPlayback(SDL_AudioDeviceID device, int rate_hz, int device_frames, std::string name, LiveQueueBounds bounds)
      : device_(device), rate_hz_(rate_hz), device_frames_(device_frames), name_(std::move(name)),
        low_frames_(static_cast<int64_t>(bounds.low_s * rate_hz)),
        target_frames_(static_cast<int64_t>(bounds.target_s * rate_hz)),
        high_frames_(static_cast<int64_t>(bounds.high_s * rate_hz)) {}
  ~SdlPlayback() override {
    {
      QuietLibraryCalls quiet;
      SDL_CloseAudioDevice(device_);
    }
    stop_sdl_subsystem(SDL_INIT_AUDIO);
  }
  double rate_hz() const override { return rate_hz_; }
  bool live() const override { return true; }
  int64_t frames_dropped() const override { return dropped_; }
  int64_t frames_inserted() const override { return inserted_; }
  std::string describe() const override { return name_; }

  // The end of the run: what is still queued is the end of the transmission,
  // so let it play out (and the device's own buffer after it) before closing.
  bool finish() override {
    if (finished_) return true;
    finished_ = true;
    const int64_t queued = static_cast<int64_t>(SDL_GetQueuedAudioSize(device_) / sizeof(float));
    const Uint64 limit_ms = static_cast<Uint64>(1000 * queued / rate_hz_) + 1000;
    const Uint64 from = SDL_GetTicks64();
    while (SDL_GetQueuedAudioSize(device_) > 0 && SDL_GetTicks64() - from < limit_ms) SDL_Delay(5);
    SDL_Delay(static_cast<Uint32>(1000 * static_cast<int64_t>(device_frames_) / rate_hz_ + drain_margin_ms));
    return true;
  }

  void write(const float* in, size_t frames) override {
    const int64_t queued = static_cast<int64_t>(SDL_GetQueuedAudioSize(device_) / sizeof(float));
    int64_t n = static_cast<int64_t>(frames);
    if (!started_ || queued < low_frames_) {
      // Start, or recover from an underrun, at the target delay. A first write
      // longer than the target (machine time that passed while the device was
      // opening) keeps only its newest frames.
      if (n > target_frames_) {
        dropped_ += n - target_frames_;
        in += n - target_frames_;
        n = target_frames_;
      }
      const int64_t pad = std::max<int64_t>(0, target_frames_ - queued - n);
      queue_silence(pad);
      if (started_) inserted_ += pad;
      started_ = true;
    } else if (queued + n > high_frames_) {
      const int64_t keep = std::max<int64_t>(0, target_frames_ - queued);
      dropped_ += n - keep;
      n = keep;
    }
    if (n > 0) SDL_QueueAudio(device_, in, static_cast<Uint32>(n * sizeof(float)));
  }

 private:
  void queue_silence(int64_t frames) {
    if (frames <= 0) return;
    std::vector<float> zeros(static_cast<size_t>(frames), 0.0f);
    SDL_QueueAudio(device_, zeros.data(), static_cast<Uint32>(zeros.size() * sizeof(float)));
  }

  static constexpr int drain_margin_ms = 50;   // the sound server's own buffering

  SDL_AudioDeviceID device_;
  int rate_hz_;
  int device_frames_;   // the device's buffer, filled from the queue
  std::string name_;
  bool finished_ = false;
  int64_t low_frames_, target_frames_, high_frames_;
  bool started_ = false;
  int64_t dropped_ = 0, inserted_ = 0;
};
}  // namespace

std::unique_ptr<LiveAudioSink> open_sdl_playback_here(const std::string& device, std::string& error,
                                                      LiveQueueBounds bounds) {
  std::string why;
  if (!start_sdl_subsystem(SDL_INIT_AUDIO, why)) {
    error = "cannot start live audio: " + why;
    return nullptr;
  }
  QuietLibraryCalls quiet;   // opening a device prints too
  const std::string& name = device;
  const char* sdl_name = (name.empty() || name == "default") ? nullptr : name.c_str();
  SDL_AudioSpec want{}, have{};
  want.freq = 48000;
  want.format = AUDIO_F32SYS;
  want.channels = 1;
  want.samples = 512;   // about 10 ms at 48 kHz: the device's own buffer adds little delay
  const SDL_AudioDeviceID id = SDL_OpenAudioDevice(sdl_name, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (id == 0) {
    error = "cannot open the audio output device " + (sdl_name ? name : std::string("default")) + ": " +
            SDL_GetError();
    stop_sdl_subsystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  SDL_PauseAudioDevice(id, 0);
  return std::make_unique<SdlPlayback>(id, have.freq, have.samples, sdl_name ? name : "default", bounds);
}

}  // namespace machine
