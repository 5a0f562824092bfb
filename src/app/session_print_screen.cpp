#include <cstdio>
#include <ctime>

#include "app/print_screen.h"
#include "app/session.h"
#include "machine/frontends/sdl_window.h"

namespace app {

void connect_print_screen(Session& session) {
  const machine::DisplayAdapter* display = &session.pc->display();
  bool* failed = &session.print_screen_failed;
  // Into the folder feldhell was started in; a file that cannot be written is
  // one line on stderr, the run goes on and ends with status 2.
  session.window->set_print_screen_handler([display, failed] {
    const std::string stem = print_screen_stem(std::time(nullptr), ".");
    std::string error;
    const std::string path = save_print_screen_snapshot(*display, ".", stem, error);
    if (path.empty()) {
      std::fprintf(stderr, "feldhell: %s\n", error.c_str());
      *failed = true;
      return;
    }
    std::fprintf(stderr, "feldhell: the screen saved as %s\n", path.c_str());
  });
}

}  // namespace app
