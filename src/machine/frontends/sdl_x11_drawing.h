#pragma once
// The window's drawing done on the X server itself, beside SDL's.
// Scrolling: the waterfall moves down by a line with every line, and copying
// what is already shown there, then sending the new line, costs the program
// one line's pixels whatever the window's scale. A copy is only good while
// the window is wholly visible (a hidden part has nothing to copy), so the
// drawing follows the window's visibility and says when it may be used.
// Sending: a frame's few changed rectangles put from memory shared with the
// server, where SDL's update waits for the server to answer (it shares its
// surface's memory with the server and may not touch it again before the
// server has read it): the rectangles are copied into an image of this
// drawing's own, which is not written again until the server has said, in
// an event, that it read them. A frame then costs one write to the server
// and no round trip. (Without shared memory, the pixels go in the requests.)
// Waiting events: whether SDL has anything to take from the server, which
// is cheaper to ask than to have SDL look (several reads a time), the
// drawing's own events taken first.
// Built into the SDL module (sdl_module.h); on other video drivers, and
// where SDL draws the window through a renderer of its own, there is none.
#include <memory>

struct SDL_Window;
struct SDL_Surface;
struct SDL_Rect;
union SDL_Event;

namespace machine {

class X11Drawing {
 public:
  // nullptr when the window is not on an X server, or when SDL does not draw
  // its surface into it directly. Call before the window is first shown, so
  // that its visibility is reported from the start.
  static std::unique_ptr<X11Drawing> for_window(SDL_Window* window);
  virtual ~X11Drawing() = default;

  // Follows the window's visibility from an SDL_SYSWMEVENT; true when the
  // window has just become wholly visible again (its picture is to be
  // drawn again: what a copy moved while it was not may be wrong).
  virtual bool take_event(const SDL_Event& e) = 0;
  // Takes what the server sent for this drawing (that it has read a frame's
  // pixels) and says whether anything else waits for SDL to take: a look at
  // the connection, and a read only when something came.
  virtual bool events_for_sdl() = 0;
  // Can a part of the window be copied to another now?
  virtual bool usable() const = 0;
  // Moves the window's pixels in the rectangle at x, y (width by height) down
  // by `by` rows, on the server, ahead of any drawing sent after it.
  virtual void scroll_down(int x, int y, int width, int height, int by) = 0;
  // Sends those rectangles of the window's surface (SDL's, as SDL would show
  // it) to the window and flushes them, without waiting for the server; false
  // when the surface's pixels are not in the window's own format (nothing
  // was sent: SDL is to show them).
  virtual bool send(const SDL_Surface& surface, const SDL_Rect* rects, int count) = 0;
};

}  // namespace machine
