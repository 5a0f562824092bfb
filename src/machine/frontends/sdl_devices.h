#pragma once
// The live audio devices SDL2 can open, by name.
#include <string>
#include <vector>

namespace machine {

struct AudioDeviceList {
  std::vector<std::string> capture;
  std::vector<std::string> playback;
};

// False with a one-line reason in error when the audio system cannot start
// (or the SDL module cannot be loaded).
bool list_sdl_audio_devices(AudioDeviceList& list, std::string& error);
// The same, in the SDL module, which list_sdl_audio_devices calls.
bool list_sdl_audio_devices_here(AudioDeviceList& list, std::string& error);

// The listing as printed: a heading line for each kind, then one name a line.
std::string format_audio_device_list(const AudioDeviceList& list);

}  // namespace machine
