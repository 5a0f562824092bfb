#pragma once
// The machine's screen in an SDL2 window: whatever mode the display adapter is
// in, scaled to the window at the 4:3 shape of a VGA monitor, redrawn only
// when the adapter's contents changed. The window is a screen observer (it
// draws at the pacing points) and a key source (its key presses go to the
// keyboard); closing it calls the close handler, which ends the run.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "machine/core/key_source.h"
#include "machine/devices/display/screen_observer.h"

struct SDL_Window;
struct SDL_Surface;

namespace machine {

class DisplayAdapter;

class SdlWindow : public ScreenObserver, public KeySource {
 public:
  // Can a window be opened here (SDL's video system starts)?
  static bool video_available(std::string* reason = nullptr);
  // The picture changes with every half-pixel (245 a second); drawing it at
  // most this often (a display's 60 frames a second) keeps the window smooth,
  // a new pixel on the screen within a frame, and the host's work small.
  static constexpr std::chrono::milliseconds default_draw_interval{16};

  // nullptr and a one-line reason in error when no window can be opened.
  static std::unique_ptr<SdlWindow> open(std::string& error,
                                         std::chrono::milliseconds min_draw_interval = default_draw_interval);
  ~SdlWindow() override;
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  // Called from poll() when the operator closes the window; it may unwind.
  void set_close_handler(std::function<void()> on_close) { on_close_ = std::move(on_close); }

  // ---- ScreenObserver: redraws what changed ----
  void frame(const DisplayAdapter& display, int64_t now_cycles) override;
  // ---- KeySource: the window's key presses, delivered at the next safe point ----
  void poll() override;
  std::optional<int64_t> next_key_cycles() const override;
  void deliver_due(int64_t now_cycles, KeyboardInput& keyboard) override;
  bool exhausted() const override { return false; }   // an operator can always press a key

  uint64_t frames_drawn() const { return frames_drawn_; }
  SDL_Window* sdl_window() const { return window_; }

 private:
  SdlWindow() = default;
  void redraw_if_changed(const DisplayAdapter& display);
  bool draw_graphics_direct(const DisplayAdapter& display, SDL_Surface* surface);
  void draw_scaled(const DisplayAdapter& display, SDL_Surface* surface);

  SDL_Window* window_ = nullptr;
  std::function<void()> on_close_;
  std::deque<uint16_t> pending_keys_;
  uint8_t shift_flags_ = 0;
  bool shift_flags_pending_ = false;
  std::vector<uint32_t> pixels_;
  uint64_t drawn_version_ = 0;
  bool must_redraw_all_ = true;
  uint16_t text_mod_ = 0;   // modifiers of the last key press, for the text it makes
  // What the window shows now, in graphics mode at full size: the colour
  // indices and their colours, so that only the rows that changed are drawn.
  std::vector<uint8_t> shown_indices_;
  std::vector<uint32_t> shown_colours_;
  uint64_t frames_drawn_ = 0;
  std::chrono::milliseconds min_draw_interval_ = default_draw_interval;
  std::chrono::steady_clock::time_point last_draw_{};
};

}  // namespace machine
