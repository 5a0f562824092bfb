// The window front-end on SDL's offscreen video driver: its keys to the
// keyboard, a close to the end of the run, and what is drawn into the window.
#include "machine/frontends/sdl_window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "machine/devices/display/display_adapter.h"
#include "machine/pc.h"

namespace machine {
namespace {

class SdlWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    std::string error;
    window_ = SdlWindow::open(error, std::chrono::milliseconds(0), 1);
    ASSERT_TRUE(window_) << error;
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    window_->set_close_handler([this] { machine_.core().request_end(EndReason::window_closed, 0); });
    machine_.add_key_source(*window_);
    machine_.add_screen_observer(*window_);
  }
  // What the board does at a pacing point, and the next safe point after it.
  void serve() {
    window_->poll();
    window_->frame(machine_.display(), machine_.core().now_cycles());
    if (auto t = window_->next_key_cycles()) {
      ASSERT_LE(*t, machine_.core().now_cycles()) << "the window's keys are due at once";
      machine_.keyboard().run_due(machine_.core().now_cycles());
    }
  }
  void TearDown() override {
    window_.reset();
    unsetenv("SDL_VIDEODRIVER");
  }

  static void push_key(SDL_Keycode sym, uint16_t mod) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
  }
  static void push_text(const char* text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::strncpy(e.text.text, text, sizeof e.text.text - 1);
    SDL_PushEvent(&e);
  }
  uint32_t window_pixel(int x, int y) {
    SDL_Surface* s = SDL_GetWindowSurface(window_->sdl_window());
    EXPECT_EQ(s->format->BytesPerPixel, 4);
    const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(s->pixels) + y * s->pitch);
    Uint8 r, g, b;
    SDL_GetRGB(row[x], s->format, &r, &g, &b);
    return (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
  }

  Pc machine_{PcConfig{}};
  std::unique_ptr<SdlWindow> window_;
};

TEST_F(SdlWindowTest, KeysReachTheBiosOnceEachInOrder) {
  push_key(SDLK_F3, KMOD_NONE);
  push_key(SDLK_a, KMOD_NONE);   // its character comes as text
  push_text("a");
  push_key(SDLK_F2, KMOD_LSHIFT);
  push_key(SDLK_ESCAPE, KMOD_NONE);
  push_text("\xc3\xa9");          // no key of the keyboard: dropped
  push_key(SDLK_b, KMOD_LCTRL);  // Ctrl+B from the key press; its text is not a second key
  push_text("b");
  push_key(SDLK_c, KMOD_NONE);   // the shift state is that of each key press
  push_text("c");
  serve();
  const uint16_t expected[] = {0x3D00, 0x1E61, 0x5500, 0x011B, 0x3002, 0x2E63};
  for (uint16_t code : expected) {
    ASSERT_TRUE(machine_.keyboard().key_waiting());
    EXPECT_EQ(machine_.keyboard().take_key(), code);
  }
  EXPECT_FALSE(machine_.keyboard().key_waiting());
}

TEST(SdlWindow, ClosingTheWindowCallsItsHandlerWhichEndsTheRun) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  struct Case {
    const char* what;
    uint32_t type;
    uint8_t window_event;
  };
  const Case cases[] = {{"quit", SDL_QUIT, 0}, {"window close", SDL_WINDOWEVENT, SDL_WINDOWEVENT_CLOSE}};
  for (const Case& c : cases) {
    Pc m{PcConfig{}};
    std::string error;
    auto w = SdlWindow::open(error, std::chrono::milliseconds(0));
    ASSERT_TRUE(w) << error;
    w->set_close_handler([&m] { m.core().request_end(EndReason::window_closed, 0); });
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    SDL_Event e{};
    e.type = c.type;
    e.window.event = c.window_event;
    if (c.type == SDL_WINDOWEVENT) e.window.windowID = SDL_GetWindowID(w->sdl_window());
    SDL_PushEvent(&e);
    try {
      w->poll();
      ADD_FAILURE() << c.what << ": the run went on";
    } catch (const RunEnded& ended) {
      EXPECT_EQ(ended.reason, EndReason::window_closed) << c.what;
      EXPECT_EQ(ended.status, 0) << c.what;
    }
    EXPECT_TRUE(m.core().ending()) << c.what;
  }
  unsetenv("SDL_VIDEODRIVER");
}

TEST_F(SdlWindowTest, CloseWhileTheProgramIsAlreadyExitingIsLeftToTheExit) {
  machine_.core().end_run_pending();
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  EXPECT_NO_THROW(window_->poll());
}

TEST_F(SdlWindowTest, DrawsOnlyWhenTheScreenChanged) {
  DisplayAdapter& d = machine_.display();
  d.set_graphics_mode();
  d.set_pixel(10, 20, 4);
  serve();
  EXPECT_EQ(window_->frames_drawn(), 1u);
  EXPECT_EQ(window_pixel(10, 20), d.index_to_rgb888(4) & 0xFFFFFF);
  EXPECT_EQ(window_pixel(11, 20), d.index_to_rgb888(0) & 0xFFFFFF);

  serve();
  serve();
  EXPECT_EQ(window_->frames_drawn(), 1u) << "nothing changed, nothing drawn";

  d.set_pixel(639, 479, 15);
  serve();
  EXPECT_EQ(window_->frames_drawn(), 2u);
  EXPECT_EQ(window_pixel(639, 479), d.index_to_rgb888(15) & 0xFFFFFF);
  EXPECT_EQ(window_pixel(10, 20), d.index_to_rgb888(4) & 0xFFFFFF) << "an unchanged row keeps its pixels";
}

TEST_F(SdlWindowTest, PaletteChangeRecoloursPixelsThatDidNotChange) {
  DisplayAdapter& d = machine_.display();
  d.set_graphics_mode();
  d.set_pixel(100, 200, 1);
  serve();
  const uint32_t before = window_pixel(100, 200);
  d.set_palette_register(1, 0x3F);   // index 1 now shows white
  serve();
  EXPECT_NE(window_pixel(100, 200), before);
  EXPECT_EQ(window_pixel(100, 200), d.index_to_rgb888(1) & 0xFFFFFF);
}

TEST_F(SdlWindowTest, TextModeFillsTheScreensFourToThreeShapeWithItsCursor) {
  DisplayAdapter& screen = machine_.display();
  screen.set_text_mode();
  for (int col = 0; col < DisplayAdapter::text_columns; ++col) {
    screen.set_cell(col, 0, {' ', 0x1F});    // blue
    screen.set_cell(col, 24, {' ', 0x4F});   // red
  }
  screen.set_cursor(40, 12);
  serve();
  SDL_Surface* s = SDL_GetWindowSurface(window_->sdl_window());
  ASSERT_EQ(s->w, 640);
  ASSERT_EQ(s->h, 480 + WaterfallImage::height);
  // The 400 text lines are stretched over the screen's 480 window lines, above the waterfall.
  EXPECT_EQ(window_pixel(0, 0), 0x0000AAu);
  EXPECT_EQ(window_pixel(639, 18), 0x0000AAu);   // the first row's last line, 15
  EXPECT_EQ(window_pixel(0, 21), 0u);            // the second row
  EXPECT_EQ(window_pixel(0, 455), 0u);           // the second last row
  EXPECT_EQ(window_pixel(0, 462), 0xAA0000u);
  EXPECT_EQ(window_pixel(639, 479), 0xAA0000u);
  // The cursor's underline: lines 13 and 14 of row 12 are window lines 246 to 249.
  EXPECT_EQ(window_pixel(40 * 8 + 3, 247), 0xAAAAAAu);
  EXPECT_EQ(window_pixel(40 * 8 + 3, 243), 0u);
  EXPECT_EQ(window_pixel(41 * 8 + 3, 247), 0u);
}

TEST_F(SdlWindowTest, ResizedWindowShowsThePictureScaledDownCentredOnBlack) {
  DisplayAdapter& d = machine_.display();
  d.set_text_mode();
  for (int row = 0; row < DisplayAdapter::text_rows; ++row)
    for (int col = 0; col < DisplayAdapter::text_columns; ++col) d.set_cell(col, row, {' ', 0x1F});
  SDL_SetWindowSize(window_->sdl_window(), 600, 300);   // wider than the picture's shape
  serve();
  SDL_Surface* s = SDL_GetWindowSurface(window_->sdl_window());
  ASSERT_EQ(s->w, 600);
  ASSERT_EQ(s->h, 300);
  const uint32_t blue = d.index_to_rgb888(1) & 0xFFFFFF;
  // The 640x608 picture fills 315x300 in the middle, x 142..456: the screen
  // its top 236 lines, the waterfall's scale and lines below.
  EXPECT_EQ(window_pixel(300, 120), blue);
  EXPECT_EQ(window_pixel(143, 2), blue);
  EXPECT_EQ(window_pixel(455, 233), blue);
  EXPECT_NE(window_pixel(300, 242), blue);
  EXPECT_EQ(window_pixel(100, 150), 0u);
  EXPECT_EQ(window_pixel(500, 150), 0u);
}

}  // namespace
}  // namespace machine
