#include "machine/frontends/sdl_devices.h"

#include <SDL.h>

#include "machine/frontends/sdl_start.h"

namespace machine {

bool list_sdl_audio_devices(AudioDeviceList& list, std::string& error) {
  std::string why;
  if (!start_sdl_subsystem(SDL_INIT_AUDIO, why)) {
    error = "cannot start the audio system: " + why;
    return false;
  }
  QuietLibraryCalls quiet;   // the drivers' enumeration prints too
  for (int capture = 1; capture >= 0; --capture) {
    std::vector<std::string>& names = capture ? list.capture : list.playback;
    const int count = SDL_GetNumAudioDevices(capture);
    for (int i = 0; i < count; ++i)
      if (const char* name = SDL_GetAudioDeviceName(i, capture)) names.emplace_back(name);
  }
  stop_sdl_subsystem(SDL_INIT_AUDIO);
  return true;
}

std::string format_audio_device_list(const AudioDeviceList& list) {
  std::string text = "Capture devices (--audio-in default, NAME or device:NAME):\n";
  for (const std::string& name : list.capture) text += name + "\n";
  text += "Playback devices (--audio-out default, NAME or device:NAME):\n";
  for (const std::string& name : list.playback) text += name + "\n";
  return text;
}

}  // namespace machine
