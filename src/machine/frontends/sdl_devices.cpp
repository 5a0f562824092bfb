// Built into the SDL module (sdl_module.h): the devices SDL lists.
#include "machine/frontends/sdl_devices.h"

#include <SDL.h>

#include "machine/frontends/sdl_module.h"
#include "machine/frontends/sdl_start.h"

namespace machine {

bool list_sdl_audio_devices_here(AudioDeviceList& list, std::string& error) {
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

}  // namespace machine
