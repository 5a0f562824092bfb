// Built into the SDL module (sdl_module.h): the capture device itself.
#include "machine/frontends/sdl_capture.h"

#include <SDL.h>

#include "machine/frontends/sdl_module.h"
#include "machine/frontends/sdl_start.h"

namespace machine {

// The capture open_device opens; it closes its device.
class OpenSdlCapture final : public SdlCapture {
 public:
  ~OpenSdlCapture() override;
};

std::unique_ptr<SdlCapture> SdlCapture::open_device(const std::string& device_name, std::string& error) {
  std::string why;
  if (!start_sdl_subsystem(SDL_INIT_AUDIO, why)) {
    error = "cannot start the audio system: " + why;
    return nullptr;
  }
  QuietLibraryCalls quiet;   // the drivers' enumeration and opening print too
  // The device's own format, so that no one resamples before us.
  SDL_AudioSpec native{};
  std::string shown_name = device_name;
  bool have_native = false;
  if (device_name.empty()) {
    char* name = nullptr;
    if (SDL_GetDefaultAudioInfo(&name, &native, 1) == 0) {
      have_native = true;
      if (name) shown_name = name;
      SDL_free(name);
    }
    if (shown_name.empty()) shown_name = "default";
  } else {
    const int count = SDL_GetNumAudioDevices(1);
    int index = -1;
    for (int i = 0; i < count && index < 0; ++i) {
      const char* name = SDL_GetAudioDeviceName(i, 1);
      if (name && device_name == name) index = i;
    }
    if (index < 0) {
      error = "no capture device is called '" + device_name + "' (feldhell --list-devices lists them)";
      stop_sdl_subsystem(SDL_INIT_AUDIO);
      return nullptr;
    }
    have_native = SDL_GetAudioDeviceSpec(index, 1, &native) == 0;
  }

  std::unique_ptr<SdlCapture> capture(new OpenSdlCapture());
  SDL_AudioSpec want{};
  want.freq = have_native && native.freq > 0 ? native.freq : 48000;
  want.channels = static_cast<Uint8>(have_native && native.channels > 0 ? native.channels : 1);
  want.format = AUDIO_F32SYS;
  // About 10 ms a callback, a pacing batch: keys, the window and live output
  // are served every batch, and a block waits at most that long to be taken.
  Uint16 samples = 64;
  while (samples < want.freq / 100 && samples < 8192) samples = static_cast<Uint16>(samples * 2);
  want.samples = samples;
  want.callback = [](void* userdata, Uint8* stream, int len) {
    CaptureRing& ring = *static_cast<SdlCapture*>(userdata)->ring_;
    const size_t frames = static_cast<size_t>(len) / (sizeof(float) * static_cast<size_t>(ring.channels()));
    ring.push(reinterpret_cast<const float*>(stream), frames);
  };
  want.userdata = capture.get();
  SDL_AudioSpec got{};
  // Opened paused: the callback runs only once the ring below exists.
  capture->device_ = SDL_OpenAudioDevice(device_name.empty() ? nullptr : device_name.c_str(), 1, &want, &got,
                                         SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
  if (capture->device_ == 0) {
    error = "cannot open the capture device '" + shown_name + "': " + SDL_GetError();
    stop_sdl_subsystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  capture->ring_ = std::make_shared<CaptureRing>(got.freq, got.channels);
  const int channels = capture->ring_->channels();
  capture->description_ = "capture device '" + shown_name + "' at " + std::to_string(got.freq) + " Hz, " +
                          std::to_string(channels) + (channels == 1 ? " channel" : " channels");
  SDL_PauseAudioDevice(capture->device_, 0);
  return capture;
}

OpenSdlCapture::~OpenSdlCapture() {
  if (device_ == 0) return;
  {
    QuietLibraryCalls quiet;
    SDL_CloseAudioDevice(device_);   // waits for the callback to finish
  }
  stop_sdl_subsystem(SDL_INIT_AUDIO);
  if (ring_) ring_->close();
}

}  // namespace machine
