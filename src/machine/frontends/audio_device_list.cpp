/*
 * Builds one text from the capture and playback names, a line each under its option's heading; an
 * empty list still gets its heading.
 */
#include "machine/frontends/sdl_devices.h"

namespace machine {

std::string format_audio_device_list(const AudioDeviceList& list) {
  std::string text = "Capture devices (--audio-in default, NAME or device:NAME):\n";
  for (const std::string& name : list.capture) text += name + "\n";
  text += "Playback devices (--audio-out default, NAME or device:NAME):\n";
  for (const std::string& name : list.playback) text += name + "\n";
  return text;
}

}  // namespace machine
