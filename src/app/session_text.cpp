// The text read from the received picture (text_reading.h): read in every
// run that shows it or keeps it (a window, --text, a report's "heard"), its
// file written again every 10 s in realtime, as the tape is, and whole at the end.
#include <memory>

#include "app/session.h"
#include "app/text_reading.h"
#include "machine/frontends/sdl_window.h"

namespace app {

namespace {
constexpr double live_rewrite_s = 10.0;
}  // namespace

void connect_text_reading(Session& session) {
  const Options& o = session.options;
  if (o.text_file.empty() && o.report_file.empty() && !session.window) return;
  TextReadingSettings settings;
  settings.path = o.text_file;
  settings.clock = o.audio_in.is_device() ? TextClock::utc : TextClock::machine_time;
  if (o.board.pacing == machine::Pacing::realtime)
    settings.rewrite_every_cycles = machine::cycles_from_seconds(live_rewrite_s);
  if (machine::SdlWindow* window = session.window.get())
    settings.on_line = [window](const std::string& line) { window->set_reading_line(line); };
  session.text_reading = std::make_unique<TextReading>(std::move(settings));
  session.pc->display().add_pixel_listener(*session.text_reading);
  session.pc->add_screen_observer(*session.text_reading);
}

bool finish_text_reading(Session& session, std::string& error) {
  return !session.text_reading || session.text_reading->finish(error);
}

std::string heard_json(const Session& session) {
  return session.text_reading ? session.text_reading->heard_json() : "[]";
}

}  // namespace app
