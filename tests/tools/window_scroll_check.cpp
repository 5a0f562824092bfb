// feldhell_window_scroll_check: the window's waterfall on a real X server,
// run by tests/smoke/smoke_window.sh under Xvfb. Frame after frame, with
// lines coming (none, one or several a frame) and the colours changed by the
// wheel, the window's pixels as the server holds them (the waterfall is
// scrolled there) must be the waterfall's image at the window's scale; and
// while another window hides a part of it, the part still shown must be.
// The screen above it has pixels set frame by frame, and the line read comes
// and goes at the waterfall's foot.
//   feldhell_window_scroll_check SCALE [PPM]
// With PPM, the whole window as the server shows it at the end is written
// there (to compare with another build's).
// Prints one line; exit status 0 when every frame matched, 1 with the first
// difference on standard error, 2 when no window could be opened.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "machine/devices/display/display_adapter.h"
#include "machine/frontends/sdl_window.h"
#include "machine/imaging/waterfall_image.h"
#include "machine/pc.h"
#include "machine/radio/waterfall_analysis.h"
#include "wandering_tone.h"

namespace {

using machine::SdlWindow;
using machine::WaterfallImage;

// The waterfall's rows as the server shows them against the image; the
// rows from hidden_top to hidden_bottom (picture rows of the waterfall) not
// looked at. An empty string when they match.
std::string compare(Display* display, Window window, const SdlWindow& w, int hidden_top, int hidden_bottom) {
  const int s = w.scale();
  std::vector<uint32_t> image(static_cast<size_t>(WaterfallImage::width) * WaterfallImage::height);
  w.waterfall_image().render(image.data(), WaterfallImage::width);
  XImage* shown = XGetImage(display, window, 0, SdlWindow::screen_height * s, WaterfallImage::width * s,
                            WaterfallImage::height * s, AllPlanes, ZPixmap);
  if (!shown) return "the window's pixels cannot be read";
  std::string wrong;
  for (int y = 0; y < WaterfallImage::height * s && wrong.empty(); ++y) {
    if (y / s >= hidden_top && y / s < hidden_bottom) continue;
    for (int x = 0; x < WaterfallImage::width * s; ++x) {
      const uint32_t want = image[static_cast<size_t>(y / s) * WaterfallImage::width + static_cast<size_t>(x / s)];
      const uint32_t got = static_cast<uint32_t>(XGetPixel(shown, x, y)) & 0xFFFFFF;
      if (got != want) {
        char at[160];
        std::snprintf(at, sizeof at, "waterfall row %d, column %d: 0x%06X shown, 0x%06X in the image", y / s, x / s,
                      got, want);
        wrong = at;
        break;
      }
    }
  }
  XDestroyImage(shown);
  return wrong;
}

bool write_ppm(Display* display, Window window, int width, int height, const char* path) {
  XImage* shown = XGetImage(display, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                            AllPlanes, ZPixmap);
  if (!shown) return false;
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << width << " " << height << "\n255\n";
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const auto p = static_cast<uint32_t>(XGetPixel(shown, x, y));
      const char rgb[3] = {static_cast<char>(p >> 16), static_cast<char>(p >> 8), static_cast<char>(p)};
      out.write(rgb, 3);
    }
  XDestroyImage(shown);
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  const int scale = argc > 1 ? std::atoi(argv[1]) : 2;
  std::string error;
  auto w = SdlWindow::open(error, std::chrono::milliseconds(0), scale);
  if (!w) {
    std::fprintf(stderr, "feldhell_window_scroll_check: %s\n", error.c_str());
    return 2;
  }
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(w->sdl_window(), &info) || info.subsystem != SDL_SYSWM_X11) {
    std::fprintf(stderr, "feldhell_window_scroll_check: the window is not on an X server\n");
    return 2;
  }
  Display* display = info.info.x11.display;
  const Window window = info.info.x11.window;
  machine::Pc m{machine::PcConfig{}};
  machine::DisplayAdapter& screen = m.display();
  screen.set_graphics_mode();
  machine::WaterfallAnalysis analysis(8000);
  w->set_waterfall(&analysis);

  // A window over a part of the waterfall's lines (picture rows of the
  // waterfall from 40 to 60, columns 100 to 300) for some of the frames.
  constexpr int hidden_top = 40, hidden_bottom = 60;
  int root_x = 0, root_y = 0;
  Window child = 0;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &root_x, &root_y, &child);
  const Window cover = XCreateSimpleWindow(display, DefaultRootWindow(display), root_x + 100 * scale,
                                           root_y + (SdlWindow::screen_height + hidden_top) * scale,
                                           200 * static_cast<unsigned>(scale),
                                           (hidden_bottom - hidden_top) * static_cast<unsigned>(scale), 0, 0, 0x00FF00);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  XChangeWindowAttributes(display, cover, CWOverrideRedirect, &attributes);

  WanderingTone tone(600, analysis.hop_samples());
  int compared = 0;
  for (int frame = 0; frame < 200; ++frame) {
    if (frame == 30) w->set_reading_line("CQ CQ DE Q9ZZX");
    if (frame == 50) w->set_reading_line("");
    if (frame == 60) XMapRaised(display, cover);
    if (frame == 100) XUnmapWindow(display, cover);
    if (frame == 60 || frame == 100) {
      XSync(display, False);
      SDL_Delay(100);   // the server's visibility events on their way
    }
    if (frame == 140) {
      SDL_Event e{};
      e.type = SDL_MOUSEWHEEL;
      e.wheel.y = 2;
      e.wheel.mouseX = 300 * scale;
      e.wheel.mouseY = 550 * scale;
      SDL_PushEvent(&e);
    }
    tone.feed(analysis, frame);
    for (int k = 0; k < 10; ++k)
      screen.set_pixel((frame * 10 + k) / 14 % 640, 300 - (frame * 10 + k) % 14, static_cast<uint8_t>(frame % 16));
    w->frame(screen, 0);
    // Not looked at: the rows hidden, or the band of the line read over the
    // waterfall's foot (not the image's).
    const bool covered = frame >= 60 && frame < 100;
    int skip_top = 0, skip_bottom = 0;
    if (covered) {
      skip_top = hidden_top;
      skip_bottom = hidden_bottom;
    } else if (frame >= 30 && frame < 50) {
      skip_top = WaterfallImage::height - SdlWindow::reading_rows;
      skip_bottom = WaterfallImage::height;
    }
    const std::string wrong = compare(display, window, *w, skip_top, skip_bottom);
    if (!wrong.empty()) {
      std::fprintf(stderr, "feldhell_window_scroll_check: at scale %d, frame %d%s: %s\n", scale, frame,
                   covered ? " (a part hidden)" : "", wrong.c_str());
      return 1;
    }
    ++compared;
  }
  XDestroyWindow(display, cover);
  if (argc > 2 &&
      !write_ppm(display, window, SdlWindow::picture_width * scale, SdlWindow::picture_height * scale, argv[2])) {
    std::fprintf(stderr, "feldhell_window_scroll_check: cannot write %s\n", argv[2]);
    return 1;
  }
  std::printf("feldhell_window_scroll_check: scale %d, %d frames as the image\n", scale, compared);
  return 0;
}
