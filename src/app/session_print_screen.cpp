#include <cstdio>
#include <ctime>

#include "app/print_screen.h"
#include "app/session.h"
#include "machine/frontends/sdl_window.h"
#include "machine/frontends/tape_recorder.h"

namespace app {

void connect_print_screen(Session& session) {
  const machine::DisplayAdapter* display = &session.pc->display();
  bool* failed = &session.print_screen_failed;
  Session* s = &session;
  // Into the folder feldhell was started in: the screen, and the tape so far
  // when one is kept; a file that cannot be written is one line on stderr,
  // the run goes on and ends with status 2.
  session.window->set_print_screen_handler([display, failed, s] {
    const std::string stem = print_screen_stem(std::time(nullptr), ".");
    std::string error;
    const std::string path = save_print_screen_snapshot(*display, ".", stem, error);
    if (path.empty()) {
      std::fprintf(stderr, "feldhell: %s\n", error.c_str());
      *failed = true;
      return;
    }
    std::fprintf(stderr, "feldhell: the screen saved as %s\n", path.c_str());
    if (!s->tape) return;
    const std::string tape_path = "./" + stem + "-tape.png";
    if (!s->tape->save_copy(tape_path, error)) {
      std::fprintf(stderr, "feldhell: %s\n", error.c_str());
      *failed = true;
      return;
    }
    std::fprintf(stderr, "feldhell: the tape so far saved as %s\n", tape_path.c_str());
  });
}

}  // namespace app
