// Where the picture lies in the window: plain arithmetic, in the binary itself
// (the SDL module uses it too).
#include <algorithm>

#include "machine/frontends/sdl_window.h"

namespace machine {

int SdlWindow::scale_to_fit(int usable_width, int usable_height) {
  const int across = usable_width / picture_width;
  const int down = (usable_height - frame_allowance_px) / picture_height;
  return std::clamp(std::min(across, down), 1, max_scale);
}

SdlWindow::Layout SdlWindow::layout_for(int surface_width, int surface_height) {
  Layout l;
  const int whole = std::min(surface_width / picture_width, surface_height / picture_height);
  if (whole >= 1) {
    l.whole_scale = whole;
    l.width = picture_width * whole;
    l.height = picture_height * whole;
  } else {
    // Smaller than the picture: the largest rectangle of its shape.
    l.width = surface_width;
    l.height = surface_width * picture_height / picture_width;
    if (l.height > surface_height) {
      l.height = surface_height;
      l.width = surface_height * picture_width / picture_height;
    }
  }
  l.x = (surface_width - l.width) / 2;
  l.y = (surface_height - l.height) / 2;
  return l;
}

}  // namespace machine
