// The window: the screen and the waterfall of the radio's audio, its keys,
// its title (the dial, the receive shift), a click on the waterfall tuning
// the shift (or the radio, with --tune rig), Print Screen, and closing it.
#include <cmath>
#include <cstdio>
#include <ctime>

#include "app/messages.h"
#include "app/print_screen.h"
#include "app/session.h"
#include "machine/frontends/sdl_window.h"
#include "machine/frontends/tape_recorder.h"
#include "machine/imaging/waterfall_image.h"
#include "machine/radio/rx_shift.h"

namespace app {

namespace {

// "feldhell", the radio's dial when there is a radio, and the shift when there is one.
std::string window_title(const Session& session, double shift_hz) {
  std::string title = "feldhell";
  if (const std::string dial = dial_note(session); !dial.empty()) title += " - " + dial;
  const long hz = std::lround(shift_hz);
  if (hz == 0) return title;
  char text[64];
  std::snprintf(text, sizeof text, " - rx shift %+ld Hz", hz);
  return title + text;
}

void connect_tuning(Session& session, const RadioInput& input) {
  machine::SdlWindow& window = *session.window;
  window.set_waterfall(input.waterfall);
  machine::RxShift* shift = input.shift;
  auto refresh_title = [&session, &window, shift] {
    window.set_title(window_title(session, shift ? shift->shift_hz() : session.options.rx_shift_hz));
  };
  refresh_title();
  connect_rig_tuning(session, refresh_title);
  if (!shift || session.options.tune == Options::Tune::rig) return;
  // The frequency clicked is brought to the receiver's 850 Hz. The waterfall
  // shows the audio already shifted, so a drag keeps to the shift at its
  // press: the pointer's frequency there is what is brought to 850 Hz.
  window.set_tune_handler([&session, &window, shift, at_press_hz = 0.0](double hz, bool starts) mutable {
    if (starts) at_press_hz = shift->shift_hz();
    shift->set_shift_hz(std::round(at_press_hz + hz - machine::WaterfallImage::centre_hz));
    window.set_title(window_title(session, shift->shift_hz()));
  });
}

// Print Screen: into the folder feldhell was started in, the screen, and the
// tape so far when one is kept; a file that cannot be written is one line on
// stderr, the run goes on and ends with status 2.
void connect_print_screen(Session& session) {
  const machine::DisplayAdapter* display = &session.pc->display();
  bool* failed = &session.print_screen_failed;
  Session* s = &session;
  session.window->set_print_screen_handler([display, failed, s] {
    const std::string stem = print_screen_stem(std::time(nullptr), ".");
    std::string error;
    const std::string path = save_print_screen_snapshot(*display, ".", stem, error);
    if (path.empty()) {
      say(error);
      *failed = true;
      return;
    }
    say("the screen saved as " + path);
    if (!s->tape) return;
    const std::string tape_path = "./" + stem + "-tape.png";
    if (!s->tape->save_copy(tape_path, error)) {
      say(error);
      *failed = true;
      return;
    }
    say("the tape so far saved as " + tape_path);
  });
}

}  // namespace

bool connect_display(Session& session, const RadioInput& input, std::string& error) {
  if (session.options.display != "window") return true;
  session.window = machine::SdlWindow::open(error, machine::SdlWindow::default_draw_interval,
                                            session.options.window_scale);
  if (!session.window) return false;
  machine::Pc& pc = *session.pc;
  machine::Core& core = pc.core();
  // Closing the window ends the run there; the report and snapshot are still written.
  session.window->set_close_handler([&core] { core.request_end(machine::EndReason::window_closed, 0); });
  pc.add_screen_observer(*session.window);
  pc.add_key_source(observe_key_source(session, *session.window));
  connect_tuning(session, input);
  connect_print_screen(session);
  return true;
}

}  // namespace app
