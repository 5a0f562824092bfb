/*
 * Saves the display's picture as a PNG, handing back the writer's result and error.
 */
#include "app/session.h"
#include "machine/frontends/png_snapshot.h"

namespace app {

bool write_snapshot(const machine::DisplayAdapter& display, const std::string& path, std::string& error) {
  return machine::write_png_snapshot(display, path, error);
}

}  // namespace app
