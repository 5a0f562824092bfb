#pragma once
// The machine's screen in an SDL2 window, with a waterfall of the radio's
// audio below it: whatever mode the display adapter is in, at the 4:3 shape
// of a VGA monitor, redrawn only where something changed. The window opens at
// the largest whole multiple of its picture (640x480 and the waterfall) that
// fits the desktop, or at a scale asked for; Alt+Enter toggles full screen.
// The window is a screen observer (it draws at the pacing points) and a key
// source (its key presses go to the keyboard; Alt+Enter and Print Screen are
// the window's own and never reach it). A click or drag on the waterfall
// tells the tune handler the frequency under the pointer; the mouse wheel
// over it sets its level, and with Ctrl or Shift its contrast. Closing the
// window calls the close handler, which ends the run.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "machine/core/key_source.h"
#include "machine/core/screen_observer.h"
#include "machine/imaging/waterfall_image.h"

struct SDL_Window;
struct SDL_Surface;
struct SDL_MouseWheelEvent;

namespace machine {

class DisplayAdapter;
class WaterfallAnalysis;
class X11Drawing;

class SdlWindow : public ScreenObserver, public KeySource {
 public:
  // The window's picture at scale 1: the screen, and the waterfall below it.
  static constexpr int screen_width = 640;
  static constexpr int screen_height = 480;
  static constexpr int picture_width = screen_width;
  static constexpr int picture_height = screen_height + WaterfallImage::height;
  static constexpr int max_scale = 8;
  // Room left on the desktop for the window's title bar and frame.
  static constexpr int frame_allowance_px = 32;

  // Can a window be opened here (the SDL module loads and SDL's video system starts)?
  static bool video_available(std::string* reason = nullptr);
  // The picture changes with every half-pixel (245 a second); drawing it at
  // most this often (25 frames a second, as many as the waterfall has lines)
  // shows every column of the Hell picture come in, each frame's new
  // half-pixels in one go, and keeps the host's work small: each frame wakes
  // the display server, whatever it holds.
  static constexpr std::chrono::milliseconds default_draw_interval{40};

  // The largest whole multiple of the picture that fits a desktop area of
  // that size (its frame included), from 1 to max_scale.
  static int scale_to_fit(int usable_width, int usable_height);

  // Where the picture lies in a window surface of that size: centred, at the
  // largest whole multiple that fits (whole_scale), or scaled down to fit
  // when not even the picture's own size does (whole_scale 0).
  struct Layout {
    int x = 0, y = 0, width = 0, height = 0;
    int whole_scale = 0;
  };
  static Layout layout_for(int surface_width, int surface_height);

  // nullptr and a one-line reason in error when no window can be opened.
  // scale: 1..max_scale, or 0 for the largest that fits the desktop.
  static std::unique_ptr<SdlWindow> open(std::string& error,
                                         std::chrono::milliseconds min_draw_interval = default_draw_interval,
                                         int scale = 0);
  // The same two in the SDL module, which video_available() and open() call.
  static bool video_available_here(std::string* reason);
  static std::unique_ptr<SdlWindow> open_here(std::string& error, std::chrono::milliseconds min_draw_interval,
                                              int scale);
  // An interface with the window's state: every member the binary calls that
  // is not written here is pure, and written in the module by the window it
  // opens. So no member of this class is defined in the module alone, and
  // its type information, which the binary needs too (the sanitizers' type
  // checks), is made wherever the class is used.
  ~SdlWindow() override = default;
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  // Called from poll() when the operator closes the window; it may unwind.
  void set_close_handler(std::function<void()> on_close) { on_close_ = std::move(on_close); }
  // Called from poll() at the Print Screen key.
  void set_print_screen_handler(std::function<void()> on_print_screen) {
    on_print_screen_ = std::move(on_print_screen);
  }
  // Called from poll() with the frequency under the pointer: at a press on
  // the waterfall or its scale (starts true), then as it is dragged.
  using TuneHandler = std::function<void(double hz, bool starts)>;
  void set_tune_handler(TuneHandler on_tune) { on_tune_ = std::move(on_tune); }
  // The audio the waterfall shows, kept alive by the caller (none: it stays dark).
  void set_waterfall(WaterfallAnalysis* analysis) { analysis_ = analysis; }
  virtual void set_title(const std::string& title) = 0;
  // The latest line of text read from the picture, shown in a band across
  // the foot of the waterfall (its oldest lines); empty: no band.
  virtual void set_reading_line(const std::string& line) = 0;
  static constexpr int reading_rows = 12;

  int scale() const { return scale_; }
  virtual bool fullscreen() const = 0;
  virtual void toggle_fullscreen() = 0;
  // The frequency shown at a point of the window, when it is on the
  // waterfall or its scale.
  virtual std::optional<double> waterfall_hz_at(int x, int y) const = 0;

  // ---- ScreenObserver: redraws what changed ----
  void frame(const DisplayAdapter& display, int64_t now_cycles) override = 0;
  // ---- KeySource: the window's key presses, delivered at the next safe point ----
  // Takes the window's events (keys, clicks, the wheel, a close); at every
  // frame, and by tests.
  virtual void poll() = 0;
  std::optional<int64_t> next_key_cycles() const override = 0;
  DueKeys take_due(int64_t now_cycles, size_t room) override = 0;
  bool exhausted() const override { return false; }   // an operator can always press a key

  uint64_t frames_drawn() const { return frames_drawn_; }
  const WaterfallImage& waterfall_image() const { return waterfall_; }
  SDL_Window* sdl_window() const { return window_; }

 protected:
  SdlWindow() = default;
  // A rectangle of the picture, in its pixels at scale 1.
  struct Area {
    int x, y, width, height;
  };
  // Rows of the picture moved down by `by` rows before the changed areas are drawn.
  struct Scroll {
    int top = 0, height = 0, by = 0;
  };
  void redraw_if_changed(const DisplayAdapter& display);
  void schedule_next_draw(std::chrono::steady_clock::time_point now);
  bool take_waterfall_lines();
  void update_screen(const DisplayAdapter& display, std::vector<Area>& changed);
  void add_waterfall_changes(std::vector<Area>& changed);
  bool reading_band_shown() const { return !reading_line_.empty(); }
  const uint32_t* picture_pixels(int y, int x, int count);
  void show(SDL_Surface* surface, const Layout& layout, const std::vector<Area>& changed);
  void show_scaled_by_sdl(SDL_Surface* surface, const Layout& layout);
  bool key_down_is_the_windows(int sym, uint16_t mod, bool repeat);
  void pointer_at(int x, int y, bool starts);
  void wheel(const SDL_MouseWheelEvent& e);
  void draw_reading_band();

  SDL_Window* window_ = nullptr;
  int scale_ = 1;
  std::function<void()> on_close_;
  std::function<void()> on_print_screen_;
  TuneHandler on_tune_;
  WaterfallAnalysis* analysis_ = nullptr;
  WaterfallImage waterfall_;
  std::vector<float> line_db_;
  bool dragging_ = false;
  std::vector<uint16_t> pending_keys_;
  uint8_t shift_flags_ = 0;
  bool shift_flags_pending_ = false;
  uint16_t text_mod_ = 0;   // modifiers of the last key press, for the text it makes

  // The picture at scale 1, 0xRRGGBB, as it is shown now, but for the
  // waterfall's rows, which are taken from the waterfall's image as they
  // are drawn (picture_pixels).
  std::vector<uint32_t> picture_;
  std::vector<uint32_t> row_;          // a waterfall row's pixels, as drawn
  std::vector<uint32_t> whole_;        // the whole picture, when SDL scales it
  // Set by the window on an X server, which scrolls the waterfall itself.
  X11Drawing* server_drawing_ = nullptr;
  Scroll scroll_;
  Layout drawn_layout_;
  uint64_t drawn_lines_ = 0;
  uint64_t drawn_recolourings_ = 0;
  std::vector<uint32_t> text_pixels_;   // the text screen as the adapter renders it
  uint64_t drawn_version_ = 0;
  uint64_t drawn_waterfall_version_ = 0;
  bool must_redraw_all_ = true;
  bool redraw_when_shown_ = false;
  std::string reading_line_;
  bool reading_changed_ = false;
  // In graphics mode only the adapter's tiles that changed since the last
  // frame are converted and drawn.
  bool shown_graphics_ = false;
  std::vector<Area> changed_;
  uint64_t frames_drawn_ = 0;
  std::chrono::milliseconds min_draw_interval_ = default_draw_interval;
  std::chrono::steady_clock::time_point next_draw_{};   // when the next frame may be drawn
};

}  // namespace machine
