// The options resolved once into what the run will open: the display, the
// pacing, the radio's audio (the demo when no capture device opens) and what
// a headless demo run keeps. Everything after reads the options as resolved.
#include <cstdlib>

#include "app/messages.h"
#include "app/session.h"
#include "machine/frontends/sdl_capture.h"
#include "machine/frontends/sdl_window.h"

namespace app {

namespace {

constexpr const char* default_tape_file = "feldhell-tape.png";

bool display_environment() {
  auto set = [](const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && v[0] != '\0';
  };
  return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

// Without --audio-in: the default capture device when it opens (kept in
// `capture`, so that it is not opened twice), else the demo, said in one line.
void choose_audio_input(Options& o, std::unique_ptr<machine::SdlCapture>& capture) {
  if (o.audio_in_given || o.audio_in.kind != AudioEndpoint::Kind::default_device || !o.board.sb_base) return;
  std::string why;
  capture = machine::SdlCapture::open("", why);
  if (capture) return;
  say(why + "; receiving the built-in demo signal instead");
  o.audio_in = AudioEndpoint{AudioEndpoint::Kind::demo, {}};
}

// Without --display: a window when there is a display to open it on,
// otherwise none (said in a line when a display was named but fails).
void choose_display(Options& o) {
  if (!o.display.empty()) return;
  std::string why;
  if (!display_environment()) {
    o.display = "none";
  } else if (!machine::SdlWindow::video_available(&why)) {
    say("no window can be opened: " + why + "; running without one");
    o.display = "none";
  } else {
    o.display = "window";
  }
}

// Without --speed: realtime when a person or a live device is there to follow, else fast.
void choose_pacing(Options& o) {
  if (!o.speed) {
    const bool live = o.display == "window" || o.audio_in.is_device() || o.audio_out.is_device();
    o.speed = live ? machine::Pacing::realtime : machine::Pacing::fast;
  }
  o.board.pacing = *o.speed;
  // Who follows a realtime run as it goes: the pacing is finer for them.
  using Followers = machine::PcConfig::Followers;
  if (o.audio_in.is_device() || o.audio_out.is_device() || !o.timing_log_file.empty())
    o.board.followers = Followers::live_audio;
  else if (!o.com_device[0].empty() || !o.com_device[1].empty() || o.rig)
    o.board.followers = Followers::watcher;
  else if (o.display == "window")
    o.board.followers = Followers::viewer;
  else
    o.board.followers = Followers::nobody;
  o.board.echo_console_to_stdout = o.display == "none";
}

// A headless demo run keeps its tape by default, so that it leaves something to look at.
void settle_demo_run(Options& o) {
  if (o.audio_in.kind != AudioEndpoint::Kind::demo || o.display != "none") return;
  if (o.tape_file.empty()) {
    o.tape_file = default_tape_file;
    o.tape_named_by_default = true;
  }
}

}  // namespace

bool resolve_run_options(Options& o, std::unique_ptr<machine::SdlCapture>& capture, std::string&) {
  choose_audio_input(o, capture);
  choose_display(o);
  choose_pacing(o);
  settle_demo_run(o);
  return true;
}

}  // namespace app
