// The binary's side of the SDL module: the functions that open the window and
// the live devices, each loading the module on first use and calling its own.
#include "machine/frontends/sdl_module.h"

#include "machine/frontends/host_module.h"

// Under LeakSanitizer: libraries that SDL loads keep an allocation for the
// process's life (D-Bus when no session bus can be reached, the PulseAudio
// client after its context is gone, the ALSA output sndio's back-end attaches
// and never frees). They are theirs, not ours; every other leak is still
// reported. This file is in every binary that can start SDL (the suppressions
// are read when the process starts, before any module is loaded).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\nleak:libpulse.so\nleak:snd_output_stdio_attach\n";
}

namespace machine {

namespace {
const SdlModule* sdl_module(std::string& error) {
  void* entry = host_module_entry(sdl_module_name, sdl_module_entry, error);
  return entry ? reinterpret_cast<SdlModuleEntry>(entry)() : nullptr;
}
}  // namespace

bool SdlWindow::video_available(std::string* reason) {
  std::string error;
  const SdlModule* m = sdl_module(error);
  if (!m) {
    if (reason) *reason = error;
    return false;
  }
  return m->video_available(reason);
}

std::unique_ptr<SdlWindow> SdlWindow::open(std::string& error, std::chrono::milliseconds min_draw_interval,
                                           int scale) {
  std::string why;
  const SdlModule* m = sdl_module(why);
  if (!m) {
    error = "cannot open a window: " + why;
    return nullptr;
  }
  return m->open_window(error, min_draw_interval, scale);
}

std::unique_ptr<SdlCapture> SdlCapture::open(const std::string& device_name, std::string& error) {
  std::string why;
  const SdlModule* m = sdl_module(why);
  if (!m) {
    error = "cannot start the audio system: " + why;
    return nullptr;
  }
  return m->open_capture(device_name, error);
}

std::unique_ptr<LiveAudioSink> open_sdl_playback(const std::string& device, std::string& error,
                                                 LiveQueueBounds bounds) {
  std::string why;
  const SdlModule* m = sdl_module(why);
  if (!m) {
    error = "cannot start live audio: " + why;
    return nullptr;
  }
  return m->open_playback(device, error, bounds);
}

bool list_sdl_audio_devices(AudioDeviceList& list, std::string& error) {
  std::string why;
  const SdlModule* m = sdl_module(why);
  if (!m) {
    error = "cannot start the audio system: " + why;
    return false;
  }
  return m->list_devices(list, error);
}

}  // namespace machine
