// Built into the SDL module: its entry point, the one symbol it exports.
#include "machine/frontends/sdl_module.h"

namespace machine {
namespace {
const SdlModule table = {&SdlWindow::video_available_here, &SdlWindow::open_here, &SdlCapture::open_device,
                         &open_sdl_playback_here, &list_sdl_audio_devices_here};
}  // namespace
}  // namespace machine

extern "C" __attribute__((visibility("default"))) const machine::SdlModule* feldhell_sdl_module() {
  return &machine::table;
}
