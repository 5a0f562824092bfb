#pragma once
// Moving a part of the window's picture on the X server itself: the
// waterfall scrolls down by a line with every line, and copying what is
// already shown there, then sending the new line, costs the program one
// line's pixels whatever the window's scale. A copy is only good while the
// window is wholly visible (a hidden part has nothing to copy), so the
// scroller follows the window's visibility and says when it may be used.
// Built into the SDL module (sdl_module.h); on other video drivers there is
// none.
#include <memory>

struct SDL_Window;
union SDL_Event;

namespace machine {

class X11Scroll {
 public:
  // nullptr when the window is not on an X server. Call before the window
  // is first shown, so that its visibility is reported from the start.
  static std::unique_ptr<X11Scroll> for_window(SDL_Window* window);
  virtual ~X11Scroll() = default;

  // Follows the window's visibility from an SDL_SYSWMEVENT; true when the
  // window has just become wholly visible again (its picture is to be
  // drawn again: what a copy moved while it was not may be wrong).
  virtual bool take_event(const SDL_Event& e) = 0;
  // Can a part of the window be copied to another now?
  virtual bool usable() const = 0;
  // Moves the window's pixels in the rectangle at x, y (width by height) down
  // by `by` rows, on the server, ahead of any drawing sent after it.
  virtual void scroll_down(int x, int y, int width, int height, int by) = 0;
};

}  // namespace machine
