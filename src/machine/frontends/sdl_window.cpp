// Built into the SDL module (sdl_module.h): the window itself.
#include "machine/frontends/sdl_window.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "machine/devices/display/display_adapter.h"
#include "machine/devices/display/font8x8.h"
#include "machine/frontends/sdl_keys.h"
#include "machine/frontends/sdl_module.h"
#include "machine/frontends/sdl_start.h"
#include "machine/frontends/sdl_x11_drawing.h"
#include "machine/radio/waterfall_analysis.h"

namespace machine {

namespace {
constexpr int waterfall_top = SdlWindow::screen_height;   // picture row where the waterfall starts
// The most pixels of a frame the window's X drawing sends (512 KiB): a few
// waterfall lines, the screen's new columns and its scope's box at scale 2,
// less than the screen's picture moved up a row.
constexpr int64_t max_sent_pixels = 128 * 1024;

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

// One picture row, each pixel repeated `scale` times across (the usual
// scales in loops of their own, which the compiler turns into vector code).
template <int Scale>
void widen_by(const uint32_t* __restrict in, uint32_t* __restrict out, int width) {
  for (int x = 0; x < width; ++x)
    for (int i = 0; i < Scale; ++i) out[x * Scale + i] = in[x];
}
void widen_row(const uint32_t* in, uint32_t* out, int width, int scale) {
  switch (scale) {
    case 1: std::memcpy(out, in, static_cast<size_t>(width) * sizeof(uint32_t)); return;
    case 2: widen_by<2>(in, out, width); return;
    case 3: widen_by<3>(in, out, width); return;
    case 4: widen_by<4>(in, out, width); return;
    default:
      for (int x = 0; x < width; ++x) std::fill_n(out + static_cast<ptrdiff_t>(x) * scale, scale, in[x]);
  }
}
}  // namespace

// The window that open_here opens: the members the binary calls through the
// class's table, written here.
class OpenSdlWindow final : public SdlWindow {
 public:
  ~OpenSdlWindow() override;
  void set_title(const std::string& title) override;
  void set_reading_line(const std::string& line) override;
  bool fullscreen() const override;
  void toggle_fullscreen() override;
  std::optional<double> waterfall_hz_at(int x, int y) const override;
  void frame(const DisplayAdapter& display, int64_t now_cycles) override;
  void poll() override;
  std::optional<int64_t> next_key_cycles() const override;
  DueKeys take_due(int64_t now_cycles, size_t room) override;

  std::unique_ptr<X11Drawing> x11_drawing;

 private:
  bool events_may_wait();
  // At a frame a poll, so SDL looks at least every 200 ms.
  static constexpr int polls_between_pumps = 5;
  int quiet_polls_ = 0;
};

bool SdlWindow::video_available_here(std::string* reason) {
  std::string why;
  if (!start_video(why)) {
    if (reason) *reason = why;
    return false;
  }
  stop_sdl_subsystem(SDL_INIT_VIDEO);
  return true;
}

std::unique_ptr<SdlWindow> SdlWindow::open_here(std::string& error, std::chrono::milliseconds min_draw_interval,
                                                int scale) {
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
  std::unique_ptr<OpenSdlWindow> w(new OpenSdlWindow());
  w->min_draw_interval_ = min_draw_interval;
  if (scale <= 0) {
    SDL_Rect usable{};
    scale = SDL_GetDisplayUsableBounds(0, &usable) == 0 ? scale_to_fit(usable.w, usable.h) : 1;
  }
  w->scale_ = std::clamp(scale, 1, max_scale);
  w->picture_.assign(static_cast<size_t>(picture_width) * picture_height, 0);
  w->line_db_.resize(WaterfallAnalysis::columns);
  w->row_.resize(picture_width);
  QuietLibraryCalls quiet;   // the display's libraries print while the window is made
  // Shown once the scroller follows its visibility.
  w->window_ = SDL_CreateWindow("feldhell", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, picture_width * w->scale_,
                                picture_height * w->scale_, SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
  if (w->window_) {
    w->x11_drawing = X11Drawing::for_window(w->window_);
    w->server_drawing_ = w->x11_drawing.get();
    SDL_ShowWindow(w->window_);
  }
  if (!w->window_ || !SDL_GetWindowSurface(w->window_)) {
    error = std::string("cannot open a window: ") + SDL_GetError();
    return nullptr;   // the destructor gives back what was made
  }
  SDL_StartTextInput();
  return w;
}

OpenSdlWindow::~OpenSdlWindow() {
  x11_drawing.reset();   // its drawing context lives on the window's display
  if (window_) SDL_DestroyWindow(window_);
  stop_sdl_subsystem(SDL_INIT_VIDEO);
}

void OpenSdlWindow::set_title(const std::string& title) { SDL_SetWindowTitle(window_, title.c_str()); }

bool OpenSdlWindow::fullscreen() const { return (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0; }

void OpenSdlWindow::toggle_fullscreen() {
  SDL_SetWindowFullscreen(window_, fullscreen() ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  must_redraw_all_ = true;
}

std::optional<double> OpenSdlWindow::waterfall_hz_at(int x, int y) const {
  int w = 0, h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  const Layout l = layout_for(w, h);
  if (l.width <= 0 || l.height <= 0) return std::nullopt;
  const double px = (x - l.x + 0.5) * picture_width / l.width;
  const double py = (y - l.y + 0.5) * picture_height / l.height;
  if (px < 0 || px >= picture_width || py < waterfall_top || py >= picture_height) return std::nullopt;
  return WaterfallAnalysis::column_hz(static_cast<int>(px));   // the centre of the column under it
}

// At the pacing points: the operator's events first (a key found now is
// asked for by the keyboard right after), then the screen if it changed.
void OpenSdlWindow::frame(const DisplayAdapter& display, int64_t) {
  poll();
  redraw_if_changed(display);
}

std::optional<int64_t> OpenSdlWindow::next_key_cycles() const {
  if (pending_keys_.empty() && !shift_flags_pending_) return std::nullopt;
  return 0;   // at once
}

DueKeys OpenSdlWindow::take_due(int64_t, size_t) {
  DueKeys due;
  due.codes.swap(pending_keys_);
  if (shift_flags_pending_) due.shift_flags = shift_flags_;
  shift_flags_pending_ = false;
  return due;
}

// Alt+Enter and Print Screen belong to the window: true when the key was one.
bool SdlWindow::key_down_is_the_windows(int sym, uint16_t mod, bool repeat) {
  if ((sym == SDLK_RETURN || sym == SDLK_KP_ENTER) && (mod & KMOD_ALT)) {
    if (!repeat) toggle_fullscreen();
    return true;
  }
  if (sym == SDLK_PRINTSCREEN) {
    if (!repeat && on_print_screen_) on_print_screen_();
    return true;
  }
  return false;
}

// A press on the waterfall starts tuning; while the button is held, moving
// along it goes on tuning, also when the pointer strays above or below it.
void SdlWindow::pointer_at(int x, int y, bool starts) {
  if (!starts) {
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    const Layout l = layout_for(w, h);
    x = std::clamp(x, l.x, l.x + l.width - 1);
    y = l.y + l.height - 1;   // every row of the waterfall shows the same frequency at x
  }
  const std::optional<double> hz = waterfall_hz_at(x, y);
  if (!hz) return;
  if (starts) dragging_ = true;
  if (on_tune_) on_tune_(*hz, starts);
}

// The wheel over the waterfall or its scale: up brightens it, down darkens
// it; with Ctrl or Shift held, up gives more contrast and down less.
void SdlWindow::wheel(const SDL_MouseWheelEvent& e) {
  const int notches = e.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.y : e.y;
#if SDL_VERSION_ATLEAST(2, 26, 0)
  const int x = e.mouseX, y = e.mouseY;
#else
  int x = 0, y = 0;
  SDL_GetMouseState(&x, &y);
#endif
  if (notches == 0 || !waterfall_hz_at(x, y)) return;
  if (SDL_GetModState() & (KMOD_CTRL | KMOD_SHIFT)) waterfall_.change_contrast(notches);
  else waterfall_.change_level(notches);
}

// SDL is asked for events when the X server has sent some or SDL holds
// some of its own (pushed, or made by SDL itself), and every few polls in
// any case, for what comes another way (an input method's answers, a
// signal SDL caught); asking SDL reads the server's connection several times.
bool OpenSdlWindow::events_may_wait() {
  if (!x11_drawing || x11_drawing->events_for_sdl() ||
      SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) != 0 ||
      ++quiet_polls_ >= polls_between_pumps) {
    quiet_polls_ = 0;
    return true;
  }
  return false;
}

void OpenSdlWindow::poll() {
  if (!events_may_wait()) return;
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
        if (key_down_is_the_windows(e.key.keysym.sym, e.key.keysym.mod, e.key.repeat != 0)) break;
        if (auto code = bios_code_for_sdl_key(e.key.keysym.sym, e.key.keysym.mod)) pending_keys_.push_back(*code);
        break;
      case SDL_TEXTINPUT:
        // The shift state of the key press that made the text, not the state
        // after every event waiting now.
        if (auto code = bios_code_for_sdl_text(e.text.text, text_mod_)) pending_keys_.push_back(*code);
        break;
      case SDL_MOUSEBUTTONDOWN:
        if (e.button.button == SDL_BUTTON_LEFT) pointer_at(e.button.x, e.button.y, true);
        break;
      case SDL_MOUSEMOTION:
        if (dragging_ && (e.motion.state & SDL_BUTTON_LMASK)) pointer_at(e.motion.x, e.motion.y, false);
        else dragging_ = false;
        break;
      case SDL_MOUSEBUTTONUP:
        if (e.button.button == SDL_BUTTON_LEFT) dragging_ = false;
        break;
      case SDL_MOUSEWHEEL:
        wheel(e.wheel);
        break;
      case SDL_SYSWMEVENT:
        if (x11_drawing && x11_drawing->take_event(e)) must_redraw_all_ = true;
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

// The lines the waterfall's audio has for now; only as many as it shows.
bool SdlWindow::take_waterfall_lines() {
  if (!analysis_) return false;
  const size_t due = analysis_->lines_due();
  if (due == 0) return false;
  if (due > static_cast<size_t>(WaterfallImage::line_rows))
    analysis_->skip_lines(due - static_cast<size_t>(WaterfallImage::line_rows));
  while (analysis_->lines_due() > 0) {
    analysis_->next_line(line_db_.data());
    waterfall_.add_line(line_db_.data());
  }
  return true;
}

void SdlWindow::redraw_if_changed(const DisplayAdapter& display) {
  const auto now = std::chrono::steady_clock::now();
  if (!must_redraw_all_ && now < next_draw_) return;
  take_waterfall_lines();
  // Minimized or hidden: nobody sees a frame; all of it is drawn when shown again.
  if (SDL_GetWindowFlags(window_) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) {
    redraw_when_shown_ = true;
    schedule_next_draw(now);
    return;
  }
  if (redraw_when_shown_) must_redraw_all_ = true;
  redraw_when_shown_ = false;
  const bool screen_changed = display.version() != drawn_version_;
  const bool waterfall_changed = waterfall_.version() != drawn_waterfall_version_;
  if (!screen_changed && !waterfall_changed && !reading_changed_ && !must_redraw_all_) return;
  SDL_Surface* surface = SDL_GetWindowSurface(window_);   // a new one after a resize
  if (!surface) return;
  const Layout layout = layout_for(surface->w, surface->h);
  if (layout.x != drawn_layout_.x || layout.y != drawn_layout_.y || layout.width != drawn_layout_.width ||
      layout.height != drawn_layout_.height)
    must_redraw_all_ = true;

  changed_.clear();
  scroll_ = {};
  if (screen_changed || must_redraw_all_) update_screen(display, changed_);
  if (waterfall_changed || must_redraw_all_) add_waterfall_changes(changed_);
  if (reading_changed_ || must_redraw_all_) {
    draw_reading_band();
    changed_.push_back({0, picture_height - reading_rows, picture_width, reading_rows});
    reading_changed_ = false;
  }
  show(surface, layout, changed_);
  drawn_version_ = display.version();
  drawn_waterfall_version_ = waterfall_.version();
  drawn_lines_ = waterfall_.lines_added();
  drawn_recolourings_ = waterfall_.recolourings();
  drawn_layout_ = layout;
  must_redraw_all_ = false;
  schedule_next_draw(now);
  ++frames_drawn_;
}

// Frames are due on a grid of the interval, not an interval after the last
// one: the pacing wakes about once a frame, a little late or early each
// time, and a wake just short of a full interval after the last frame would
// otherwise wait for the next one. After a pause the grid starts again, at
// least half an interval on.
void SdlWindow::schedule_next_draw(std::chrono::steady_clock::time_point now) {
  next_draw_ = std::max(next_draw_ + min_draw_interval_, now + min_draw_interval_ / 2);
}

// The waterfall's part of what changed. Its lines move down with each new
// one while the scale above them stays. On an X server, when its colours
// are as they were, the server scrolls the lines shown by the lines added
// and only the new lines and the band's dotted edges (which stay where they
// are) are drawn; otherwise all its lines are drawn again (moving them in
// the surface would read and write every pixel; drawing them from the
// image reads only the picture's own).
void SdlWindow::add_waterfall_changes(std::vector<Area>& changed) {
  const int lines_top = waterfall_top + WaterfallImage::scale_rows;
  // The band of the line read covers the oldest lines.
  const int lines_shown = WaterfallImage::line_rows - (reading_band_shown() ? reading_rows : 0);
  const uint64_t added = waterfall_.lines_added() - drawn_lines_;
  const bool scrolls = server_drawing_ && server_drawing_->usable() && !must_redraw_all_ &&
                       waterfall_.recolourings() == drawn_recolourings_ && added < static_cast<uint64_t>(lines_shown);
  if (!scrolls) {
    const int first = must_redraw_all_ ? 0 : WaterfallImage::scale_rows;
    changed.push_back({0, waterfall_top + first, picture_width, WaterfallImage::height - first});
    return;
  }
  if (added == 0) return;
  const int by = static_cast<int>(added);
  scroll_ = {lines_top, lines_shown, by};
  changed.push_back({0, lines_top, picture_width, by});
  for (const int edge : {WaterfallImage::band_low_column(), WaterfallImage::band_high_column()})
    changed.push_back({edge, lines_top + by, 1, lines_shown - by});
}

// Pixels x .. x + count - 1 of the picture's row y as it is to be shown.
const uint32_t* SdlWindow::picture_pixels(int y, int x, int count) {
  if (y < waterfall_top || (reading_band_shown() && y >= picture_height - reading_rows))
    return picture_.data() + static_cast<size_t>(y) * picture_width + x;
  waterfall_.render_row_part(y - waterfall_top, x, count, row_.data());
  return row_.data();
}

void OpenSdlWindow::set_reading_line(const std::string& line) {
  if (line == reading_line_) return;
  reading_line_ = line;
  reading_changed_ = true;
}

// The line read, its newest end when it is longer than the band, light on
// dark; without one the waterfall's own rows are there (picture_pixels).
void SdlWindow::draw_reading_band() {
  if (reading_line_.empty()) return;
  constexpr uint32_t background = 0x101010, ink = 0xE8E8E8;
  constexpr int margin = 4, glyph = 8;
  uint32_t* band = picture_.data() + static_cast<size_t>(picture_height - reading_rows) * picture_width;
  std::fill(band, band + static_cast<size_t>(reading_rows) * picture_width, background);
  const size_t fits = static_cast<size_t>((picture_width - 2 * margin) / glyph);
  const std::string shown = reading_line_.size() > fits ? reading_line_.substr(reading_line_.size() - fits) : reading_line_;
  for (size_t i = 0; i < shown.size(); ++i) {
    const Glyph8x8& g = font8x8_glyph(static_cast<uint8_t>(shown[i]));
    for (int gy = 0; gy < glyph; ++gy)
      for (int gx = 0; gx < glyph; ++gx)
        if (g[static_cast<size_t>(gy)] & (0x80 >> gx))
          band[static_cast<size_t>((2 + gy) * picture_width + margin + static_cast<int>(i) * glyph + gx)] = ink;
  }
}

// Brings the screen's part of the picture up to date, adding the areas that changed.
void SdlWindow::update_screen(const DisplayAdapter& display, std::vector<Area>& changed) {
  if (display.mode() == DisplayAdapter::Mode::graphics640x480) {
    constexpr int width = DisplayAdapter::gfx_width, tile = DisplayAdapter::tile_size;
    uint32_t colours[16];
    for (int i = 0; i < 16; ++i) colours[i] = display.index_to_rgb888(static_cast<uint8_t>(i)) & 0xFFFFFF;
    const uint8_t* indices = display.framebuffer().data();
    // Everything after a mode change or a change of the colours; otherwise
    // the runs of tiles changed since the last frame, a row of tiles at a time.
    const bool all = must_redraw_all_ || !shown_graphics_ || display.colours_version() > drawn_version_;
    for (int ty = 0; ty < DisplayAdapter::tiles_down; ++ty) {
      for (int tx = 0; tx < DisplayAdapter::tiles_across;) {
        if (!all && display.tile_version(tx, ty) <= drawn_version_) {
          ++tx;
          continue;
        }
        int end = tx + 1;
        while (end < DisplayAdapter::tiles_across && (all || display.tile_version(end, ty) > drawn_version_)) ++end;
        const Area a{tx * tile, ty * tile, (end - tx) * tile, tile};
        for (int y = a.y; y < a.y + a.height; ++y) {
          const uint8_t* row = indices + static_cast<size_t>(y) * width + a.x;
          uint32_t* out = picture_.data() + static_cast<size_t>(y) * picture_width + a.x;
          for (int x = 0; x < a.width; ++x) out[x] = colours[row[x] & 0x0F];
        }
        changed.push_back(a);
        tx = end;
      }
    }
    shown_graphics_ = true;
    return;
  }
  // Text: the 400 lines of the adapter's cells stretched over the screen's 480.
  shown_graphics_ = false;
  int width = 0, height = 0;
  display.render_rgb(text_pixels_, width, height);
  if (width != screen_width || height <= 0) return;
  for (int y = 0; y < screen_height; ++y) {
    const uint32_t* in = text_pixels_.data() + static_cast<size_t>(y * height / screen_height) * width;
    uint32_t* out = picture_.data() + static_cast<size_t>(y) * picture_width;
    for (int x = 0; x < width; ++x) out[x] = in[x] & 0xFFFFFF;
  }
  changed.push_back({0, 0, screen_width, screen_height});
}

// Puts the picture's changed areas into the window: at a whole scale, the
// scroll on the X server first, then each area's rows
// widened straight into the surface and only those areas sent to the
// display, so that the work follows what changed, not the window's size;
// otherwise (or in a pixel format of another layout) the whole picture
// scaled by SDL.
void SdlWindow::show(SDL_Surface* surface, const Layout& l, const std::vector<Area>& changed) {
  if (must_redraw_all_) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
  if (l.whole_scale < 1 || surface->format->format != SDL_PIXELFORMAT_RGB888) {
    show_scaled_by_sdl(surface, l);
    return;
  }
  const int s = l.whole_scale;
  std::vector<SDL_Rect> rects;
  if (must_redraw_all_) rects.push_back({0, 0, surface->w, surface->h});
  if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
  auto* pixels = static_cast<uint8_t*>(surface->pixels);
  if (scroll_.by > 0)
    server_drawing_->scroll_down(l.x, l.y + scroll_.top * s, l.width, scroll_.height * s, scroll_.by * s);
  for (const Area& a : changed) {
    for (int y = a.y; y < a.y + a.height; ++y) {
      auto* first = reinterpret_cast<uint32_t*>(pixels + static_cast<ptrdiff_t>(l.y + y * s) * surface->pitch) + l.x +
                    a.x * s;
      widen_row(picture_pixels(y, a.x, a.width), first, a.width, s);
      for (int i = 1; i < s; ++i)
        std::memcpy(reinterpret_cast<uint8_t*>(first) + static_cast<ptrdiff_t>(i) * surface->pitch, first,
                    static_cast<size_t>(a.width * s) * sizeof(uint32_t));
    }
    if (!must_redraw_all_) rects.push_back({l.x + a.x * s, l.y + a.y * s, a.width * s, a.height * s});
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  if (rects.empty()) return;
  // A frame's few new rows go to an X server by the window's own drawing,
  // without a round trip; a large area (all of it, the screen's picture
  // moved) by SDL's.
  int64_t area = 0;
  for (const SDL_Rect& r : rects) area += static_cast<int64_t>(r.w) * r.h;
  if (server_drawing_ && area <= max_sent_pixels &&
      server_drawing_->send(*surface, rects.data(), static_cast<int>(rects.size())))
    return;
  SDL_UpdateWindowSurfaceRects(window_, rects.data(), static_cast<int>(rects.size()));
}

// The whole picture scaled into the window by SDL: a window smaller than
// the picture, or a surface of another pixel format.
void SdlWindow::show_scaled_by_sdl(SDL_Surface* surface, const Layout& l) {
  whole_.resize(picture_.size());
  for (int y = 0; y < picture_height; ++y)
    std::memcpy(whole_.data() + static_cast<size_t>(y) * picture_width, picture_pixels(y, 0, picture_width),
                picture_width * sizeof(uint32_t));
  SDL_Surface* picture = SDL_CreateRGBSurfaceWithFormatFrom(whole_.data(), picture_width, picture_height, 32,
                                                            picture_width * static_cast<int>(sizeof(uint32_t)),
                                                            SDL_PIXELFORMAT_RGB888);
  if (!picture) return;
  SDL_Rect target{l.x, l.y, l.width, l.height};
  if (l.width == picture_width && l.height == picture_height) SDL_BlitSurface(picture, nullptr, surface, &target);
  else SDL_BlitScaled(picture, nullptr, surface, &target);
  SDL_FreeSurface(picture);
  SDL_UpdateWindowSurface(window_);
}

}  // namespace machine
