#include "machine/frontends/sdl_window.h"

#include <SDL.h>

#include <cstring>

#include "machine/devices/display/display_adapter.h"
#include "machine/frontends/sdl_keys.h"
#include "machine/frontends/sdl_start.h"

// Under LeakSanitizer: libraries that SDL loads keep an allocation for the
// process's life (D-Bus when no session bus can be reached, the PulseAudio
// client after its context is gone, the ALSA output sndio's back-end attaches
// and never frees). They are theirs, not ours; every other leak is still
// reported. This file is in every binary that starts SDL.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\nleak:libpulse.so\nleak:snd_output_stdio_attach\n";
}

namespace machine {

namespace {
// The window opens at the size of the 4:3 VGA screen; every mode is shown
// filling that shape, as 400-line text filled a VGA monitor.
constexpr int screen_width = 640;
constexpr int screen_height = 480;

// BIOS shift-flag bits (the keyboard flag byte).
//   -------x right Shift   ------x- left Shift   -----x-- Ctrl   ----x--- Alt
//   --x----- Num Lock      -x------ Caps Lock
uint8_t bios_shift_flags(SDL_Keymod mod) {
  uint8_t flags = 0;
  if (mod & KMOD_RSHIFT) flags |= 0x01;
  if (mod & KMOD_LSHIFT) flags |= 0x02;
  if (mod & KMOD_CTRL) flags |= 0x04;
  if (mod & KMOD_ALT) flags |= 0x08;
  if (mod & KMOD_NUM) flags |= 0x20;
  if (mod & KMOD_CAPS) flags |= 0x40;
  return flags;
}
// Starts SDL's video system on a driver that shows a window to someone: when
// the X server or compositor cannot be reached SDL falls back to drivers that
// draw nowhere, which count only when SDL_VIDEODRIVER asks for them.
bool start_video(std::string& reason) {
  if (!start_sdl_subsystem(SDL_INIT_VIDEO, reason)) return false;
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* asked = SDL_getenv("SDL_VIDEODRIVER");
  const std::string name = driver ? driver : "";
  if ((asked == nullptr || asked[0] == '\0') && (name == "offscreen" || name == "dummy" || name == "evdev")) {
    stop_sdl_subsystem(SDL_INIT_VIDEO);
    const char* display = SDL_getenv("DISPLAY");
    reason = std::string("the X server or Wayland compositor cannot be reached") +
             (display ? std::string(" (DISPLAY=") + display + ")" : std::string());
    return false;
  }
  return true;
}
}  // namespace

bool SdlWindow::video_available(std::string* reason) {
  std::string why;
  if (!start_video(why)) {
    if (reason) *reason = why;
    return false;
  }
  stop_sdl_subsystem(SDL_INIT_VIDEO);
  return true;
}

std::unique_ptr<SdlWindow> SdlWindow::open(std::string& error, std::chrono::milliseconds min_draw_interval) {
  std::string why;
  if (!start_video(why)) {
    error = "cannot open a window: " + why;
    return nullptr;
  }
  // Where the driver has a surface of its own (shared memory with the X
  // server), draw straight into it, not through an OpenGL driver that may
  // itself be a software rasterizer. Other drivers (Wayland) need SDL's
  // texture-backed surface. SDL_FRAMEBUFFER_ACCELERATION in the environment
  // still chooses.
  const std::string driver = SDL_GetCurrentVideoDriver();
  if (driver == "x11" || driver == "offscreen")
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
  std::unique_ptr<SdlWindow> w(new SdlWindow());
  w->min_draw_interval_ = min_draw_interval;
  QuietLibraryCalls quiet;   // the display's libraries print while the window is made
  w->window_ = SDL_CreateWindow("feldhell", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, screen_width,
                                screen_height, SDL_WINDOW_RESIZABLE);
  if (!w->window_ || !SDL_GetWindowSurface(w->window_)) {
    error = std::string("cannot open a window: ") + SDL_GetError();
    return nullptr;   // the destructor gives back what was made
  }
  SDL_StartTextInput();
  return w;
}

SdlWindow::~SdlWindow() {
  if (window_) SDL_DestroyWindow(window_);
  stop_sdl_subsystem(SDL_INIT_VIDEO);
}

void SdlWindow::frame(const DisplayAdapter& display, int64_t) { redraw_if_changed(display); }

std::optional<int64_t> SdlWindow::next_key_cycles() const {
  if (pending_keys_.empty() && !shift_flags_pending_) return std::nullopt;
  return 0;   // at once
}

void SdlWindow::deliver_due(int64_t, KeyboardInput& keyboard) {
  for (uint16_t code : pending_keys_) keyboard.key_pressed(code);
  pending_keys_.clear();
  if (shift_flags_pending_) keyboard.set_shift_flags(shift_flags_);
  shift_flags_pending_ = false;
}

void SdlWindow::poll() {
  SDL_Event e;
  bool closed = false;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT:
        closed = true;
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) closed = true;
        else if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
          must_redraw_all_ = true;
        break;
      case SDL_KEYDOWN:
        text_mod_ = e.key.keysym.mod;
        if (auto code = bios_code_for_sdl_key(e.key.keysym.sym, e.key.keysym.mod)) pending_keys_.push_back(*code);
        break;
      case SDL_TEXTINPUT:
        // The shift state of the key press that made the text, not the state
        // after every event waiting now.
        if (auto code = bios_code_for_sdl_text(e.text.text, text_mod_)) pending_keys_.push_back(*code);
        break;
      default:
        break;
    }
  }
  const uint8_t flags = bios_shift_flags(SDL_GetModState());
  if (flags != shift_flags_) {
    shift_flags_ = flags;
    shift_flags_pending_ = true;
  }
  if (closed && on_close_) on_close_();
}

void SdlWindow::redraw_if_changed(const DisplayAdapter& display) {
  const uint64_t version = display.version();
  if (version == drawn_version_ && !must_redraw_all_) return;
  const auto now = std::chrono::steady_clock::now();
  if (!must_redraw_all_ && now - last_draw_ < min_draw_interval_) return;
  SDL_Surface* surface = SDL_GetWindowSurface(window_);   // a new one after a resize
  if (!surface) return;
  drawn_version_ = version;
  if (!draw_graphics_direct(display, surface)) draw_scaled(display, surface);
  must_redraw_all_ = false;
  last_draw_ = now;
  ++frames_drawn_;
}

// Graphics mode in a window of the screen's own size: the colour indices go
// straight into the window surface, and only the rows that changed since the
// last drawing are converted and sent to the display.
bool SdlWindow::draw_graphics_direct(const DisplayAdapter& display, SDL_Surface* surface) {
  if (display.mode() != DisplayAdapter::Mode::graphics640x480 || surface->w != DisplayAdapter::gfx_width ||
      surface->h != DisplayAdapter::gfx_height || surface->format->format != SDL_PIXELFORMAT_RGB888)
    return false;
  constexpr int width = DisplayAdapter::gfx_width;
  constexpr int height = DisplayAdapter::gfx_height;
  std::vector<uint32_t> colours(16);
  for (int i = 0; i < 16; ++i) colours[i] = display.index_to_rgb888(static_cast<uint8_t>(i)) & 0xFFFFFF;
  const std::vector<uint8_t>& indices = display.framebuffer();
  const bool all = must_redraw_all_ || shown_indices_.size() != indices.size() || shown_colours_ != colours;
  if (all) shown_indices_.assign(indices.size(), 0);
  int first_row = -1, last_row = -1;
  if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = indices.data() + static_cast<size_t>(y) * width;
    uint8_t* shown = shown_indices_.data() + static_cast<size_t>(y) * width;
    if (!all && std::memcmp(row, shown, width) == 0) continue;
    auto* out = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels) + static_cast<ptrdiff_t>(y) * surface->pitch);
    for (int x = 0; x < width; ++x) out[x] = colours[row[x] & 0x0F];
    std::memcpy(shown, row, width);
    if (first_row < 0) first_row = y;
    last_row = y;
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  shown_colours_ = colours;
  if (first_row >= 0) {
    const SDL_Rect band{0, first_row, width, last_row - first_row + 1};
    SDL_UpdateWindowSurfaceRects(window_, &band, 1);
  }
  return true;
}

// Any mode at any window size: the whole screen, scaled to the largest 4:3
// rectangle that fits, centred on black.
void SdlWindow::draw_scaled(const DisplayAdapter& display, SDL_Surface* surface) {
  shown_indices_.clear();   // the direct drawing starts afresh next time
  int width = 0, height = 0;
  display.render_rgb(pixels_, width, height);
  SDL_Surface* screen = SDL_CreateRGBSurfaceWithFormatFrom(pixels_.data(), width, height, 32,
                                                           width * static_cast<int>(sizeof(uint32_t)),
                                                           SDL_PIXELFORMAT_RGB888);
  if (!screen) return;
  int w = surface->w, h = surface->w * 3 / 4;
  if (h > surface->h) {
    h = surface->h;
    w = surface->h * 4 / 3;
  }
  SDL_Rect target{(surface->w - w) / 2, (surface->h - h) / 2, w, h};
  SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
  if (w == width && h == height) SDL_BlitSurface(screen, nullptr, surface, &target);
  else SDL_BlitScaled(screen, nullptr, surface, &target);
  SDL_FreeSurface(screen);
  SDL_UpdateWindowSurface(window_);
}

}  // namespace machine
