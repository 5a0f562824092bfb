#pragma once
// The one place that starts and stops SDL's subsystems, with the libraries
// behind them kept quiet: the sound servers' clients, ALSA and the display's
// libraries print messages of their own on stderr (a screenful of ALSA lines
// on a machine without a sound card). Our own one line says why a device
// cannot be opened; their lines are shown only when asked for.
#include <cstdint>
#include <string>

#include "machine/frontends/library_messages.h"

namespace machine {

// SDL_InitSubSystem / SDL_QuitSubSystem for SDL_INIT_AUDIO or SDL_INIT_VIDEO.
// false with SDL's reason in reason.
bool start_sdl_subsystem(uint32_t subsystem, std::string& reason);
void stop_sdl_subsystem(uint32_t subsystem);

}  // namespace machine
