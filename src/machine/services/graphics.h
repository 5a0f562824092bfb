#pragma once
// The state behind the graphics library calls: the current viewport and its
// clipping, the pen, the drawing colour, the last error.
#include <cstdint>

namespace machine {

class Core;
class DisplayAdapter;

class Graphics {
 public:
  Graphics(Core& core, DisplayAdapter& display);

  Core& core() { return core_; }
  DisplayAdapter& display() { return display_; }

  // The state of the library, public to the calls in bgi.cpp.
  bool open = false;
  int last_error = 0;
  int view_left = 0, view_top = 0, view_right = 639, view_bottom = 479;
  bool view_clip = true;
  int pen_x = 0, pen_y = 0;   // relative to the viewport
  int colour = 15;

 private:
  Core& core_;
  DisplayAdapter& display_;
};

}  // namespace machine
