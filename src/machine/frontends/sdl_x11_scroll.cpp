// Built into the SDL module (sdl_module.h): the window's scrolling on an X server.
#include "machine/frontends/sdl_x11_scroll.h"

#include <SDL.h>
#include <SDL_syswm.h>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#endif

namespace machine {

#if defined(SDL_VIDEO_DRIVER_X11)
namespace {

class X11WindowScroll final : public X11Scroll {
 public:
  X11WindowScroll(Display* display, Window window) : display_(display), window_(window) {
    // Its own context: without graphics exposures, so that a copy sends no
    // event back (the copies are made only while nothing of the window is hidden).
    XGCValues values{};
    values.graphics_exposures = False;
    gc_ = XCreateGC(display_, window_, GCGraphicsExposures, &values);
    // SDL's events for the window, and its visibility; the X events reach
    // the window's poll as SDL_SYSWMEVENT.
    XWindowAttributes attributes{};
    XGetWindowAttributes(display_, window_, &attributes);
    XSelectInput(display_, window_, attributes.your_event_mask | VisibilityChangeMask);
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  }
  ~X11WindowScroll() override { XFreeGC(display_, gc_); }

  bool take_event(const SDL_Event& e) override {
    if (e.type != SDL_SYSWMEVENT || e.syswm.msg == nullptr || e.syswm.msg->subsystem != SDL_SYSWM_X11) return false;
    const XEvent& x = e.syswm.msg->msg.x11.event;
    if (x.type != VisibilityNotify || x.xvisibility.window != window_) return false;
    const bool was = unobscured_;
    unobscured_ = x.xvisibility.state == VisibilityUnobscured;
    return unobscured_ && !was;
  }
  bool usable() const override { return unobscured_; }
  void scroll_down(int x, int y, int width, int height, int by) override {
    if (by <= 0 || by >= height) return;
    XCopyArea(display_, window_, window_, gc_, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height - by),
              x, y + by);
  }

 private:
  Display* display_;
  Window window_;
  GC gc_;
  bool unobscured_ = false;   // until the server says so
};

}  // namespace
#endif

std::unique_ptr<X11Scroll> X11Scroll::for_window(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11)
    return std::make_unique<X11WindowScroll>(info.info.x11.display, info.info.x11.window);
#else
  (void)window;
#endif
  return nullptr;
}

}  // namespace machine
