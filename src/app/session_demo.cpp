// The built-in demo signal in a run: as the input asked for, or in place of
// a capture device that cannot be opened, and what a headless demo run
// needs to end by itself with something to show.
#include <cstdio>

#include "app/demo_signal.h"
#include "app/session.h"
#include "machine/frontends/sdl_capture.h"

namespace app {

namespace {
constexpr const char* default_tape_file = "feldhell-tape.png";
}  // namespace

bool choose_audio_input(Options& o, std::unique_ptr<machine::SdlCapture>& capture, std::string& error) {
  if (o.audio_in_given || o.audio_in.kind != AudioEndpoint::Kind::default_device || !o.board.sb_base) return true;
  std::string why;
  capture = machine::SdlCapture::open("", why);
  if (capture) return true;
  std::fprintf(stderr, "feldhell: %s; receiving the built-in demo signal instead\n", why.c_str());
  o.audio_in = AudioEndpoint{AudioEndpoint::Kind::demo, {}};
  return true;
}

void settle_demo_run(Options& o) {
  if (o.audio_in.kind != AudioEndpoint::Kind::demo || o.display != "none") return;
  if (o.tape_file.empty()) {
    o.tape_file = default_tape_file;
    o.tape_named_by_default = true;
  }
}

bool connect_demo_input(Session& session, std::string& error) {
  if (!session.pc->sound_card()) return true;   // no card: nothing would sample it
  plug_radio_audio(session, demo_audio_source(make_demo_signal()));
  return true;
}

}  // namespace app
