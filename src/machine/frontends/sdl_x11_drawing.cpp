// Built into the SDL module (sdl_module.h): the window's drawing on an X server.
#include "machine/frontends/sdl_x11_drawing.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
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
  ~X11WindowDrawing() override {
    drop_staging();
    XFreeGC(display_, gc_);
  }

  bool take_event(const SDL_Event& e) override {
    if (e.type != SDL_SYSWMEVENT || e.syswm.msg == nullptr || e.syswm.msg->subsystem != SDL_SYSWM_X11) return false;
    const XEvent& x = e.syswm.msg->msg.x11.event;
    if (staging_ && x.type == shm_completion_) staging_busy_ = false;
    if (x.type != VisibilityNotify || x.xvisibility.window != window_) return false;
    const bool was = unobscured_;
    unobscured_ = x.xvisibility.state == VisibilityUnobscured;
    return unobscured_ && !was;
  }
  bool events_for_sdl() override {
    pollfd connection{ConnectionNumber(display_), POLLIN, 0};
    if (poll(&connection, 1, 0) > 0) {
      if (connection.revents & ~POLLIN) return true;   // an error, for SDL to find
      XEventsQueued(display_, QueuedAfterReading);     // one read of what came
    }
    // The completions at the head of the queue are ours alone (SDL asks for
    // none); taken from there without another read.
    while (XEventsQueued(display_, QueuedAlready) > 0) {
      XEvent e;
      XPeekEvent(display_, &e);
      if (!staging_ || e.type != shm_completion_) return true;
      XNextEvent(display_, &e);
      staging_busy_ = false;
    }
    return false;
  }
  bool usable() const override { return unobscured_; }
  void scroll_down(int x, int y, int width, int height, int by) override {
    if (by <= 0 || by >= height) return;
    XCopyArea(display_, window_, window_, gc_, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height - by),
              x, y + by);
  }

  bool send(const SDL_Surface& surface, const SDL_Rect* rects, int count) override {
    // 0x00RRGGBB in 32 bits, as the window's visual has its pixels.
    if (surface.format->format != SDL_PIXELFORMAT_RGB888 || depth_ != 24 || visual_->red_mask != 0xFF0000 ||
        visual_->green_mask != 0x00FF00 || visual_->blue_mask != 0x0000FF)
      return false;
    if (send_through_staging(surface, rects, count)) return true;
    return send_in_requests(surface, rects, count);
  }

 private:
  // The rectangles copied side by side, in rows of them, into an image of
  // our own in memory shared with the server, and put from there: the
  // server reads the pixels itself, and says when it has (a completion
  // event, which the window's poll passes on), and until then the image is
  // not written again. False (nothing sent) while the last frame's are
  // still unread, when they do not fit, or without shared memory.
  bool send_through_staging(const SDL_Surface& surface, const SDL_Rect* rects, int count) {
    if (staging_busy_ || staging_failed_ || count > max_staged_rects) return false;
    struct Place {
      int x, y;
    };
    Place places[max_staged_rects];
    int x = 0, y = 0, row_height = 0;
    for (int i = 0; i < count; ++i) {
      const SDL_Rect& r = rects[i];
      if (x + r.w > surface.w) {
        x = 0;
        y += row_height;
        row_height = 0;
      }
      places[i] = {x, y};
      x += r.w;
      row_height = std::max(row_height, r.h);
    }
    if (!make_staging(surface.w, y + row_height)) return false;
    for (int i = 0; i < count; ++i) {
      const SDL_Rect& r = rects[i];
      for (int row = 0; row < r.h; ++row)
        std::memcpy(staging_->data + static_cast<ptrdiff_t>(places[i].y + row) * staging_->bytes_per_line +
                        static_cast<ptrdiff_t>(places[i].x) * 4,
                    static_cast<const uint8_t*>(surface.pixels) + static_cast<ptrdiff_t>(r.y + row) * surface.pitch +
                        static_cast<ptrdiff_t>(r.x) * 4,
                    static_cast<size_t>(r.w) * 4);
    }
    // The server does them in order: the last one's completion says all are read.
    for (int i = 0; i < count; ++i) {
      const SDL_Rect& r = rects[i];
      XShmPutImage(display_, window_, gc_, staging_, places[i].x, places[i].y, r.x, r.y, static_cast<unsigned>(r.w),
                   static_cast<unsigned>(r.h), i + 1 == count ? True : False);
    }
    staging_busy_ = count > 0;
    XFlush(display_);
    return true;
  }

  // The image, as wide as the surface (a row of the waterfall at any scale)
  // and as tall as a frame's changes have needed; made again when they need more.
  bool make_staging(int width, int height) {
    if (staging_ && staging_->width >= width && staging_->height >= height) return true;
    if (static_cast<int64_t>(width) * height > max_staged_pixels) return false;
    if (staging_) {
      width = std::max(width, staging_->width);
      height = std::max(height, staging_->height);
    }
    height = (height + 63) / 64 * 64;
    drop_staging();
    if (!XShmQueryExtension(display_)) {
      staging_failed_ = true;
      return false;
    }
    staging_ = XShmCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, nullptr, &shm_,
                               static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (staging_ && staging_->bits_per_pixel == 32) {
      shm_.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(staging_->bytes_per_line) * staging_->height,
                          IPC_CREAT | 0600);
      if (shm_.shmid >= 0) {
        shm_.shmaddr = staging_->data = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
        shm_.readOnly = True;
        if (shm_.shmaddr != reinterpret_cast<char*>(-1) && attach()) {
          shmctl(shm_.shmid, IPC_RMID, nullptr);   // it goes once both have let it go
          attached_ = true;
          shm_completion_ = XShmGetEventBase(display_) + ShmCompletion;
          return true;
        }
      }
    }
    staging_failed_ = true;
    drop_staging();
    return false;
  }

  // A server elsewhere cannot attach the memory: its refusal comes as an
  // error, which is taken here instead of ending the program.
  static int note_error(Display*, XErrorEvent*) {
    attach_refused_ = true;
    return 0;
  }
  bool attach() {
    attach_refused_ = false;
    XSync(display_, False);
    XErrorHandler previous = XSetErrorHandler(note_error);
    const bool sent = XShmAttach(display_, &shm_);
    XSync(display_, False);
    XSetErrorHandler(previous);
    return sent && !attach_refused_;
  }

  void drop_staging() {
    if (!staging_) return;
    if (attached_) XShmDetach(display_, &shm_);
    XDestroyImage(staging_);   // not the shared pixels, which are detached here
    if (shm_.shmaddr != nullptr && shm_.shmaddr != reinterpret_cast<char*>(-1)) shmdt(shm_.shmaddr);
    if (shm_.shmid >= 0 && !attached_) shmctl(shm_.shmid, IPC_RMID, nullptr);
    staging_ = nullptr;
    shm_ = {};
    shm_.shmid = -1;
    attached_ = false;
    staging_busy_ = false;
  }

  // The rectangles sent in the requests themselves (without shared memory):
  // the surface's pixels, in the host's byte order (the image says which;
  // Xlib turns them for the server).
  bool send_in_requests(const SDL_Surface& surface, const SDL_Rect* rects, int count) {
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

  // The largest image (16 MiB): a frame's changes at the largest scale, laid
  // out in rows of rectangles with the gaps between them.
  static constexpr int64_t max_staged_pixels = 4 * 1024 * 1024;
  static constexpr int max_staged_rects = 256;

  Display* display_;
  Window window_;
  GC gc_;
  Visual* visual_ = nullptr;
  int depth_ = 0;
  bool unobscured_ = false;   // until the server says so
  XImage* staging_ = nullptr;
  XShmSegmentInfo shm_{0, -1, nullptr, False};
  bool attached_ = false;
  bool staging_failed_ = false;
  bool staging_busy_ = false;   // sent, and not yet read by the server
  int shm_completion_ = -1;     // the completion event's type
  static inline bool attach_refused_ = false;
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
