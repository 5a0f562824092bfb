#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "app/session.h"
#include "machine/frontends/tape_recorder.h"

namespace app {

namespace {
// A live run's tape is written again this often, so that a crash loses little.
constexpr double live_rewrite_s = 10.0;
}  // namespace

bool connect_tape(Session& session, std::string& error) {
  const Options& o = session.options;
  if (o.tape_file.empty()) return true;
  machine::TapeSettings settings;
  settings.path = o.tape_file;
  settings.strip_columns = o.tape_width_columns;
  // A recording is timed by its own clock, machine time; live audio by the day's.
  settings.clock = o.audio_in.is_device() ? machine::TapeClock::utc : machine::TapeClock::machine_time;
  if (o.board.pacing == machine::Pacing::realtime)
    settings.rewrite_every_cycles = machine::cycles_from_seconds(live_rewrite_s);
  if (session.rig) settings.strip_note = [&session] { return dial_note(session); };
  session.tape = std::make_unique<machine::TapeRecorder>(std::move(settings));
  session.pc->display().add_pixel_listener(*session.tape);
  session.pc->add_screen_observer(*session.tape);
  return true;
}

bool finish_tape(Session& session, std::string& error) {
  if (!session.tape) return true;
  if (!session.tape->finish(error)) return false;
  if (session.options.tape_named_by_default) {
    std::vector<std::string> shown;
    for (const std::string& file : session.tape->files_written()) {
      if (std::find(shown.begin(), shown.end(), file) != shown.end()) continue;
      shown.push_back(file);
      std::error_code ec;
      const std::filesystem::path full = std::filesystem::absolute(file, ec);
      std::printf("tape written to %s\n", ec ? file.c_str() : full.string().c_str());
    }
    std::fflush(stdout);
  }
  return true;
}

}  // namespace app
