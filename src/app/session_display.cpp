/*
 * Settles how the run is shown and paced, and later opens the window and ties it to the board as
 * both screen observer and key source. The first part works on the options alone and must come
 * before the board is built; the second needs the board. Listing the audio devices stands apart
 * and needs neither.
 */
#include <cstdio>
#include <cstdlib>

#include "app/session.h"
#include "machine/frontends/sdl_devices.h"
#include "machine/frontends/sdl_window.h"

namespace app {

namespace {
bool display_environment() {
  auto set = [](const char* name) {
    const char* v = std::getenv(name);
    // A variable set to the empty string counts as unset.
    return v != nullptr && v[0] != '\0';
  };
  return set("DISPLAY") || set("WAYLAND_DISPLAY");
}
}  // namespace

bool resolve_pacing_and_display(Options& o, std::string& error) {
  // Without --display: a window when there is a display to open it on,
  // otherwise none (said in a line when a display was named but fails).
  if (o.display.empty()) {
    std::string why;
    if (!display_environment()) {
      o.display = "none";
    } else if (!machine::SdlWindow::video_available(&why)) {
      std::fprintf(stderr, "feldhell: no window can be opened: %s; running without one\n", why.c_str());
      o.display = "none";
    } else {
      o.display = "window";
    }
  }
  if (!o.speed) {
    const bool live = o.display == "window" || o.audio_in.is_device() || o.audio_out.is_device();
    // A speed given by the user is kept. Otherwise a file decoded to a file without a window runs
    // fast, while a window or an audio device at either end makes it realtime.
    o.speed = live ? machine::Pacing::realtime : machine::Pacing::fast;
  }
  o.board.pacing = *o.speed;
  using Followers = machine::PcConfig::Followers;
  // The first match wins: a window alone gives watcher, but a window with a timing log gives
  // live_audio.
  if (o.audio_in.is_device() || o.audio_out.is_device() || !o.timing_log_file.empty())
    o.board.followers = Followers::live_audio;
  else if (o.display == "window" || !o.com_device[0].empty() || !o.com_device[1].empty() || o.rig)
    o.board.followers = Followers::watcher;
  else
    o.board.followers = Followers::nobody;
  // With no window to show the text screen, its console text goes to stdout instead.
  o.board.echo_console_to_stdout = o.display == "none";
  return true;
}

bool connect_display(Session& session, std::string& error) {
  if (session.options.display != "window") return true;
  // The session owns the window and the board gets references to it, so the window must outlive
  // the board.
  session.window = machine::SdlWindow::open(error, machine::SdlWindow::default_draw_interval,
                                            session.options.window_scale);
  if (!session.window) return false;
  machine::Pc& pc = *session.pc;
  machine::Core& core = pc.core();
  // Closing the window ends the run there; the report and snapshot are still written.
  session.window->set_close_handler([&core] { core.request_end(machine::EndReason::window_closed, 0); });
  pc.add_screen_observer(*session.window);
  // With a timing log the board gets a logging wrapper around the window, not the window itself.
  pc.add_key_source(observe_key_source(session, *session.window));
  connect_tuning(session);
  connect_print_screen(session);
  return true;
}

int list_audio_devices() {
  machine::AudioDeviceList list;
  std::string error;
  if (!machine::list_sdl_audio_devices(list, error)) {
    std::fprintf(stderr, "feldhell: %s\n", error.c_str());
    return 2;
  }
  std::fputs(machine::format_audio_device_list(list).c_str(), stdout);
  return 0;
}

}  // namespace app
