// Built into the SDL module (sdl_module.h): the window's drawing on an X server.
#include "machine/frontends/sdl_x11_drawing.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <bit>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

namespace machine {

#if defined(SDL_VIDEO_DRIVER_X11)
namespace {

class X11WindowDrawing final : public X11Drawing {
 public:
  X11WindowDrawing(Display* display, Window window) : display_(display), window_(window) {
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
    visual_ = attributes.visual;
    depth_ = attributes.depth;
  }
  ~X11WindowDrawing() override { XFreeGC(display_, gc_); }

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

  bool send(const SDL_Surface& surface, const SDL_Rect* rects, int count) override {
    // 0x00RRGGBB in 32 bits, as the window's visual has its pixels, in the
    // host's byte order (the image says which; Xlib turns it for the server).
    if (surface.format->format != SDL_PIXELFORMAT_RGB888 || depth_ != 24 || visual_->red_mask != 0xFF0000 ||
        visual_->green_mask != 0x00FF00 || visual_->blue_mask != 0x0000FF)
      return false;
    XImage* image = XCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0,
                                 static_cast<char*>(surface.pixels), static_cast<unsigned>(surface.w),
                                 static_cast<unsigned>(surface.h), 32, surface.pitch);
    if (!image) return false;
    const bool fits = image->bits_per_pixel == 32;
    if (fits) {
      image->byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
      for (int i = 0; i < count; ++i) {
        const SDL_Rect& r = rects[i];
        XPutImage(display_, window_, gc_, image, r.x, r.y, r.x, r.y, static_cast<unsigned>(r.w),
                  static_cast<unsigned>(r.h));
      }
      XFlush(display_);
    }
    image->data = nullptr;   // SDL's pixels, not the image's to free
    XDestroyImage(image);
    return fits;
  }

 private:
  Display* display_;
  Window window_;
  GC gc_;
  Visual* visual_ = nullptr;
  int depth_ = 0;
  bool unobscured_ = false;   // until the server says so
};

}  // namespace
#endif

std::unique_ptr<X11Drawing> X11Drawing::for_window(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  // Through a renderer (SDL_FRAMEBUFFER_ACCELERATION) SDL draws the window
  // itself, with OpenGL or the like: nothing else is to draw into it.
  if (SDL_GetHintBoolean(SDL_HINT_FRAMEBUFFER_ACCELERATION, SDL_TRUE)) return nullptr;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11)
    return std::make_unique<X11WindowDrawing>(info.info.x11.display, info.info.x11.window);
#else
  (void)window;
#endif
  return nullptr;
}

}  // namespace machine
