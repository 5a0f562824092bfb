#pragma once
// The one place that starts and stops SDL's subsystems, with the libraries
// behind them kept quiet: the sound servers' clients, ALSA and the display's
// libraries print messages of their own on stderr (a screenful of ALSA lines
// on a machine without a sound card). Our own one line says why a device
// cannot be opened; their lines are shown only when asked for.
#include <cstdint>
#include <string>

namespace machine {

// Whether the libraries' own messages reach stderr. Set once at start-up,
// before anything starts SDL; off by default.
void show_library_messages(bool shown);
bool library_messages_shown();

// SDL_InitSubSystem / SDL_QuitSubSystem for SDL_INIT_AUDIO or SDL_INIT_VIDEO.
// false with SDL's reason in reason.
bool start_sdl_subsystem(uint32_t subsystem, std::string& reason);
void stop_sdl_subsystem(uint32_t subsystem);

// While one is alive, stderr's file descriptor points at /dev/null (unless the
// libraries' messages are shown): around the library calls that print without
// a way to be told otherwise (opening, listing and closing devices). Only for
// short calls on the thread that owns the run, where nothing of ours prints.
class QuietLibraryCalls {
 public:
  QuietLibraryCalls();
  ~QuietLibraryCalls();
  QuietLibraryCalls(const QuietLibraryCalls&) = delete;
  QuietLibraryCalls& operator=(const QuietLibraryCalls&) = delete;

 private:
  bool counted_ = false;   // this scope took part in the redirection
};

}  // namespace machine
