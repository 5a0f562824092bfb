#include "machine/frontends/sdl_start.h"

#include <SDL.h>
#include <dlfcn.h>

#include <cstdarg>
#include <cstdlib>
#include <mutex>

namespace machine {

namespace {

// ALSA's error handler: the library calls it for each of its messages; its
// default prints "ALSA lib ..." lines on stderr. The type is the library's
// documented handler signature.
extern "C" {
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int err, const char* fmt, ...);
using AlsaSetErrorHandler = int (*)(AlsaErrorHandler handler);
void alsa_messages_dropped(const char*, int, const char*, int, const char*, ...) {}
}

// libasound is loaded with SDL here (or later, by SDL's ALSA driver): its
// handler is set through the already-loaded library, or through our own
// reference to it, kept for the process's life so that the setting stays.
void quiet_alsa() {
  void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_NOLOAD);
  if (!alsa) alsa = dlopen("libasound.so.2", RTLD_LAZY);
  if (!alsa) return;   // no ALSA on this host: nothing to silence
  if (auto set = reinterpret_cast<AlsaSetErrorHandler>(dlsym(alsa, "snd_lib_error_set_handler")))
    set(alsa_messages_dropped);
}

void sdl_messages_dropped(void*, int, SDL_LogPriority, const char*) {}

// Settings made once, before SDL first starts, while no other thread runs.
void apply_quiet_settings() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (library_messages_shown()) return;
    SDL_LogSetOutputFunction(sdl_messages_dropped, nullptr);
    quiet_alsa();
    // The PulseAudio client writes its errors on stderr unless told to use
    // the system log; a setting of the user's own is left as it is.
    if (!std::getenv("PULSE_LOG_SYSLOG") && !std::getenv("PULSE_LOG_JOURNAL")) setenv("PULSE_LOG_SYSLOG", "1", 0);
  });
}

}  // namespace

bool start_sdl_subsystem(uint32_t subsystem, std::string& reason) {
  apply_quiet_settings();
  QuietLibraryCalls quiet;
  if (SDL_InitSubSystem(subsystem) != 0) {
    reason = SDL_GetError();
    return false;
  }
  return true;
}

void stop_sdl_subsystem(uint32_t subsystem) {
  QuietLibraryCalls quiet;
  SDL_QuitSubSystem(subsystem);
}

}  // namespace machine
