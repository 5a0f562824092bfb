// The window front-end on SDL's offscreen video driver: its keys to the
// keyboard, a close to the end of the run, and what is drawn into the window.
#include "machine/frontends/sdl_window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <set>
#include <vector>

#include "machine/devices/display/display_adapter.h"
#include "machine/radio/waterfall_analysis.h"
#include "machine/imaging/waterfall_image.h"
#include "machine/pc.h"
#include "wandering_tone.h"

namespace machine {
namespace {

// Reads a pixel back from the window's own surface as 0xRRGGBB. Going through the surface's format
// keeps the result the same whatever its channel order, so it compares directly with
// index_to_rgb888() masked to 24 bits. The caller keeps x and y inside the surface.
uint32_t surface_pixel(SDL_Window* window, int x, int y) {
  SDL_Surface* s = SDL_GetWindowSurface(window);
  EXPECT_EQ(s->format->BytesPerPixel, 4);
  // The pitch counts bytes and may include padding, so the row is found with a byte pointer before
  // it is read as 32-bit pixels.
  const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(s->pixels) + y * s->pitch);
  Uint8 r, g, b;
  SDL_GetRGB(row[x], s->format, &r, &g, &b);
  return (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
}

// Two seconds of a tone in a little noise, as the card's input would have it.
void feed_tone(WaterfallAnalysis& analysis, double hz) {
  const double rate = analysis.rate_hz();
  // Two seconds are 16000 samples at 8000 Hz and 96000 at 48000 Hz.
  std::vector<float> audio(static_cast<size_t>(2 * rate));
  uint32_t lcg = 1;
  for (size_t i = 0; i < audio.size(); ++i) {
    // The seed is fixed and the unsigned product wraps at 32 bits, so each call gives the same
    // noise and the pixel checks are repeatable.
    lcg = lcg * 1664525u + 1013904223u;
    // The shift leaves 24 bits, 0 to 16777215. Divided by 8388608 and less 1 they run from -1 to
    // just under 1, so the noise peaks at 0.01 against the tone's 0.3.
    audio[i] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate) +
                                  0.01 * (static_cast<double>(lcg >> 8) / 8388608.0 - 1.0));
  }
  analysis.add(audio.data(), audio.size());
}

// Joins one machine and one window as a running program would: the window is the machine's key
// source and screen observer, and closing it asks for the end of the run. A test pushes SDL events
// or changes the display, calls serve(), then looks at the keyboard, the handlers' records or the
// window's pixels.
class SdlWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // SDL picks its video driver when video starts, so the variable has to be set before the
    // window is opened.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    std::string error;
    // At scale 1 a pixel of the picture is a pixel of the window, so the tests can use screen
    // coordinates in window_pixel() unchanged.
    window_ = SdlWindow::open(error, std::chrono::milliseconds(0), 1);
    // A fatal failure in SetUp() keeps the test body from running, so the tests can use window_
    // without checking it.
    ASSERT_TRUE(window_) << error;
    // Opening a window queues events of its own. They are thrown away so that a test begins with
    // the events it pushes itself.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    window_->set_close_handler([this] { machine_.core().request_end(EndReason::window_closed, 0); });
    machine_.add_key_source(*window_);
    machine_.add_screen_observer(*window_);
  }
  // What the board does at a pacing point, and the next safe point after it.
  void serve() {
    // Events are taken before the frame is drawn, so a turn of the wheel or a resize shows in the
    // same serve(), and the keys are queued by the time next_key_cycles() is asked.
    window_->poll();
    window_->frame(machine_.display(), machine_.core().now_cycles());
    // There is no value when no key waits. serve() does not advance the machine's clock, so a key
    // due later than now would not arrive. One run_due() call delivers the keys that have queued
    // up, as the key test relies on.
    if (auto t = window_->next_key_cycles()) {
      ASSERT_LE(*t, machine_.core().now_cycles()) << "the window's keys are due at once";
      machine_.keyboard().run_due(machine_.core().now_cycles());
    }
  }
  void TearDown() override {
    // The environment belongs to the whole process, so the window is closed first and the variable
    // is then taken out again for the tests that follow.
    window_.reset();
    unsetenv("SDL_VIDEODRIVER");
  }

  // Sends the key press alone. SDL reports a printable key's character in a separate text event,
  // so a test that types a letter follows this with push_text(). The modifiers travel in the
  // event, not in SDL's global state.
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
    // The event starts zeroed and the copy stops one byte short of the array, so the text ends in
    // a null even when it is cut.
    std::strncpy(e.text.text, text, sizeof e.text.text - 1);
    SDL_PushEvent(&e);
  }
  uint32_t window_pixel(int x, int y) { return surface_pixel(window_->sdl_window(), x, y); }
  // One helper for press and release: the state is derived from the type so that the two cannot
  // disagree. The position is in window pixels.
  static void push_mouse_button(uint32_t type, int x, int y) {
    SDL_Event e{};
    e.type = type;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
  }
  // The buttons are a mask of those held during the move: SDL_BUTTON_LMASK makes it a drag, 0 a
  // plain move.
  static void push_mouse_motion(int x, int y, uint32_t buttons) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.state = buttons;
    e.motion.x = x;
    e.motion.y = y;
    SDL_PushEvent(&e);
  }

  // The notches are given as the user turned them, up being positive. A flipped wheel reports the
  // opposite sign together with its direction flag, so one notch up goes out as -1 marked flipped.
  static void push_wheel(int x, int y, int notches, bool flipped = false) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = flipped ? -notches : notches;
    e.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
    e.wheel.mouseX = x;
    e.wheel.mouseY = y;
    SDL_PushEvent(&e);
  }

  // Declared before the window so that it is destroyed after it: the window's close handler refers
  // to this machine.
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
  // Each code holds the scan code in its high byte and the character in its low byte: 0x1E61 is
  // scan code 0x1E with 'a', 0x3002 is the B key with character 2 for Ctrl+B, and function keys
  // have character 0. The ten events above give these six codes.
  const uint16_t expected[] = {0x3D00, 0x1E61, 0x5500, 0x011B, 0x3002, 0x2E63};
  for (uint16_t code : expected) {
    // Stops the test when a key is missing, before take_key() is called with nothing waiting.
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
    // Each case needs a new machine, because the end of the run asked for in the case before is
    // still in force.
    Pc m{PcConfig{}};
    std::string error;
    auto w = SdlWindow::open(error, std::chrono::milliseconds(0));
    ASSERT_TRUE(w) << error;
    w->set_close_handler([&m] { m.core().request_end(EndReason::window_closed, 0); });
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    SDL_Event e{};
    e.type = c.type;
    // The event is a union, but for the quit case this writes a zero into an event that is already
    // zeroed, so it changes nothing there.
    e.window.event = c.window_event;
    // A window event names its window by its id; a quit concerns the whole application and has
    // none.
    if (c.type == SDL_WINDOWEVENT) e.window.windowID = SDL_GetWindowID(w->sdl_window());
    SDL_PushEvent(&e);
    // The handler's request_end() throws RunEnded, which has to pass out through poll(). Reaching
    // the line after poll() means that the close was swallowed.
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
  // The end is marked as pending before the quit is queued. The close handler from SetUp() is
  // still in place, so the pending end is what makes this quit differ from one in a running
  // program.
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
  // The mask drops the top byte, which surface_pixel() leaves at zero.
  EXPECT_EQ(window_pixel(10, 20), d.index_to_rgb888(4) & 0xFFFFFF);
  EXPECT_EQ(window_pixel(11, 20), d.index_to_rgb888(0) & 0xFFFFFF);

  serve();
  serve();
  EXPECT_EQ(window_->frames_drawn(), 1u) << "nothing changed, nothing drawn";

  // The far corner of the 640x480 screen lies in another row than the first pixel, so the next
  // frame can leave row 20 alone, and that row has to survive from the first frame.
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
  // No pixel value changes here, so a window that looked for changed pixels alone would keep the
  // old colour.
  d.set_palette_register(1, 0x3F);   // index 1 now shows white
  serve();
  // Needed beside the next check, which would also pass if the display had ignored the new palette
  // value.
  EXPECT_NE(window_pixel(100, 200), before);
  EXPECT_EQ(window_pixel(100, 200), d.index_to_rgb888(1) & 0xFFFFFF);
}

TEST_F(SdlWindowTest, TextModeFillsTheScreensFourToThreeShapeWithItsCursor) {
  DisplayAdapter& screen = machine_.display();
  screen.set_text_mode();
  for (int col = 0; col < DisplayAdapter::text_columns; ++col) {
    // The cells are spaces, so the background, the attribute's high digit, is all that shows: 1 is
    // blue and 4 is red.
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
  // SDL replaces the window's surface when the size changes, so it is fetched again after the
  // resize.
  SDL_Surface* s = SDL_GetWindowSurface(window_->sdl_window());
  ASSERT_EQ(s->w, 600);
  ASSERT_EQ(s->h, 300);
  const uint32_t blue = d.index_to_rgb888(1) & 0xFFFFFF;
  // The 640x608 picture fills 315x300 in the middle, x 142..456: the screen
  // its top 236 lines, the waterfall's scale and lines below.
  EXPECT_EQ(window_pixel(300, 120), blue);
  // This point and the next lie one column inside the picture's left and right edges, so a picture
  // shifted by two columns fails.
  EXPECT_EQ(window_pixel(143, 2), blue);
  EXPECT_EQ(window_pixel(455, 233), blue);
  EXPECT_NE(window_pixel(300, 242), blue);
  EXPECT_EQ(window_pixel(100, 150), 0u);
  EXPECT_EQ(window_pixel(500, 150), 0u);
}

TEST(SdlWindowSize, TheLargestWholeMultipleThatFitsTheDesktop) {
  struct Case {
    int width, height, scale;
  };
  // The picture is 640x608; 32 lines are left for the window's frame.
  const Case cases[] = {{1280, 1024, 1}, {1920, 1080, 1}, {1920, 1248, 2}, {1920, 1247, 1}, {2560, 1440, 2},
                        {1279, 1440, 1}, {3840, 2160, 3}, {7680, 4320, 7}, {800, 600, 1}, {320, 200, 1},
                        {20000, 20000, SdlWindow::max_scale}};
  // The scale is the smaller of width / 640 and (height - 32) / 608, rounded down and kept between
  // 1 and max_scale. A height of 1248 leaves 1216, exactly twice 608; 1247 falls one line short
  // and gives 1. A desktop smaller than the picture still gets 1.
  for (const Case& c : cases)
    EXPECT_EQ(SdlWindow::scale_to_fit(c.width, c.height), c.scale) << c.width << "x" << c.height;
}

TEST(SdlWindowSize, ThePictureIsCentredAtAWholeScaleOrScaledDownToFit) {
  struct Case {
    int width, height;
    SdlWindow::Layout want;
  };
  // The space left over is halved: at 1920x1080 the height allows scale 1, and (1080 - 608) / 2
  // gives y 236. A window too small for scale 1 has whole_scale 0 and keeps the shape: 300 lines
  // allow 300 * 640 / 608 = 315 columns, and (600 - 315) / 2 gives x 142.
  const Case cases[] = {
      {640, 608, {0, 0, 640, 608, 1}},        {1280, 1216, {0, 0, 1280, 1216, 2}},
      {1920, 1080, {640, 236, 640, 608, 1}},  {2560, 1440, {640, 112, 1280, 1216, 2}},
      {1300, 1300, {10, 42, 1280, 1216, 2}},  {600, 300, {142, 0, 315, 300, 0}},
      {320, 608, {0, 152, 320, 304, 0}},
  };
  for (const Case& c : cases) {
    const SdlWindow::Layout l = SdlWindow::layout_for(c.width, c.height);
    EXPECT_EQ(l.x, c.want.x) << c.width << "x" << c.height;
    EXPECT_EQ(l.y, c.want.y) << c.width << "x" << c.height;
    EXPECT_EQ(l.width, c.want.width) << c.width << "x" << c.height;
    EXPECT_EQ(l.height, c.want.height) << c.width << "x" << c.height;
    EXPECT_EQ(l.whole_scale, c.want.whole_scale) << c.width << "x" << c.height;
  }
}

TEST(SdlWindow, OpensAtTheScaleAskedAndShowsEachPixelAsASquare) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  {
    // The enclosing block closes the window and ends the machine before the driver variable is
    // removed.
    Pc m{PcConfig{}};
    std::string error;
    auto w = SdlWindow::open(error, std::chrono::milliseconds(0), 2);
    ASSERT_TRUE(w) << error;
    EXPECT_EQ(w->scale(), 2);
    SDL_Surface* s = SDL_GetWindowSurface(w->sdl_window());
    ASSERT_EQ(s->w, 1280);
    ASSERT_EQ(s->h, 2 * (480 + WaterfallImage::height));
    DisplayAdapter& d = m.display();
    d.set_graphics_mode();
    d.set_pixel(10, 20, 4);
    d.set_pixel(639, 479, 14);
    w->frame(d, 0);
    const uint32_t red = d.index_to_rgb888(4) & 0xFFFFFF, black = d.index_to_rgb888(0) & 0xFFFFFF;
    for (int dy = 0; dy < 2; ++dy)
      for (int dx = 0; dx < 2; ++dx) EXPECT_EQ(surface_pixel(w->sdl_window(), 20 + dx, 40 + dy), red);
    EXPECT_EQ(surface_pixel(w->sdl_window(), 22, 40), black);
    EXPECT_EQ(surface_pixel(w->sdl_window(), 20, 42), black);
    EXPECT_EQ(surface_pixel(w->sdl_window(), 1279, 959), d.index_to_rgb888(14) & 0xFFFFFF);
    // A later change is drawn at the same scale.
    d.set_pixel(10, 20, 2);
    // The time passed is the same as before, so it is the changed pixel that brings the new
    // drawing.
    w->frame(d, 0);
    EXPECT_EQ(surface_pixel(w->sdl_window(), 21, 41), d.index_to_rgb888(2) & 0xFFFFFF);
    // The waterfall's frequency under the pointer, at twice the size.
    EXPECT_NEAR(*w->waterfall_hz_at(2 * 217, 2 * 500), WaterfallAnalysis::column_hz(217), 1e-9);
    EXPECT_FALSE(w->waterfall_hz_at(2 * 217, 2 * 479));
  }
  unsetenv("SDL_VIDEODRIVER");
}

// The waterfall drawn frame by frame shows at every frame what the
// waterfall's image holds as a whole: with none, one or several lines a
// frame, the line read coming and going over its foot, and the colours
// changed by the wheel; at scales 1 and 2. (On an X server the server
// scrolls it: tests/tools/window_scroll_check.cpp.)
TEST(SdlWindow, TheWaterfallDrawnFrameByFrameIsItsImageAsAWhole) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  for (const int scale : {1, 2}) {
    SCOPED_TRACE(testing::Message() << "scale " << scale);
    Pc m{PcConfig{}};
    std::string error;
    auto w = SdlWindow::open(error, std::chrono::milliseconds(0), scale);
    ASSERT_TRUE(w) << error;
    WaterfallAnalysis analysis(8000);
    w->set_waterfall(&analysis);
    std::vector<uint32_t> image(static_cast<size_t>(WaterfallImage::width) * WaterfallImage::height);
    // The first row of the picture that differs from the image (-1: none),
    // from the waterfall's top down to `rows`.
    auto first_wrong_row = [&](int rows) {
      // The whole image is rendered afresh from the waterfall's present state and serves as the
      // reference for what the window built up in steps.
      w->waterfall_image().render(image.data(), WaterfallImage::width);
      // Each image pixel is compared with all of its scale x scale copies in the window, and a
      // difference is reported as a row of the image.
      for (int y = 0; y < rows * scale; ++y)
        for (int x = 0; x < 640 * scale; ++x)
          if (surface_pixel(w->sdl_window(), x, 480 * scale + y) !=
              image[static_cast<size_t>(y / scale) * WaterfallImage::width + static_cast<size_t>(x / scale)])
            return y / scale;
      return -1;
    };
    WanderingTone tone(700, analysis.hop_samples());
    // The line read is shown from frame 60 to 99. The wheel turns at frame 80, with the band on
    // show, and at 120, after it has gone, so the recolouring is tried both ways.
    for (int frame = 0; frame < 140; ++frame) {
      SCOPED_TRACE(testing::Message() << "frame " << frame);
      if (frame == 60) w->set_reading_line("CQ CQ DE Q9ZZX");
      if (frame == 100) w->set_reading_line("");
      if (frame == 80 || frame == 120) {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.y = frame == 80 ? 2 : -1;
        e.wheel.mouseX = 300 * scale;
        e.wheel.mouseY = 550 * scale;
        // This loop does not call poll(), so the wheel takes effect through frame() alone.
        SDL_PushEvent(&e);
      }
      tone.feed(analysis, frame);
      w->frame(m.display(), 0);
      // The band covers the bottom rows with text that the waterfall's image does not hold, so
      // those rows are left out while it shows. From frame 100 they are compared again and must
      // have been restored.
      const bool band = frame >= 60 && frame < 100;
      ASSERT_EQ(first_wrong_row(WaterfallImage::height - (band ? SdlWindow::reading_rows : 0)), -1);
    }
    // Two notches up and one down leave the level one notch above where it began.
    EXPECT_NE(w->waterfall_image().colour_scale().level_db(), 0.0) << "the wheel was turned";
  }
  unsetenv("SDL_VIDEODRIVER");
}

// A hidden (or minimized) window draws no frames; shown again, it shows
// what changed meanwhile, the screen and the waterfall's new lines.
TEST_F(SdlWindowTest, AHiddenWindowDrawsNothingAndAllOfItWhenShownAgain) {
  DisplayAdapter& d = machine_.display();
  d.set_graphics_mode();
  WaterfallAnalysis analysis(8000);
  window_->set_waterfall(&analysis);
  serve();
  // The first frame is already drawn, so the checks below count from here.
  const uint64_t drawn = window_->frames_drawn();
  SDL_HideWindow(window_->sdl_window());
  d.set_pixel(10, 20, 4);
  feed_tone(analysis, 850);
  serve();
  serve();
  EXPECT_EQ(window_->frames_drawn(), drawn) << "no frame while hidden";
  SDL_ShowWindow(window_->sdl_window());
  serve();
  // One frame has to catch up with both the changed pixel and the lines that were missed.
  EXPECT_EQ(window_->frames_drawn(), drawn + 1);
  EXPECT_EQ(window_pixel(10, 20), d.index_to_rgb888(4) & 0xFFFFFF);
  std::vector<uint32_t> image(static_cast<size_t>(WaterfallImage::width) * WaterfallImage::height);
  window_->waterfall_image().render(image.data(), WaterfallImage::width);
  // Differences are counted rather than checked one by one, so a broken picture gives one failure
  // instead of one for each pixel.
  int wrong = 0;
  for (int y = 0; y < WaterfallImage::height; ++y)
    for (int x = 0; x < WaterfallImage::width; ++x)
      wrong += window_pixel(x, 480 + y) != image[static_cast<size_t>(y) * WaterfallImage::width + static_cast<size_t>(x)];
  EXPECT_EQ(wrong, 0) << "the waterfall with the lines that came while hidden";
  // The analysis is a local and is gone before TearDown() closes the window, so the window is told
  // to let go of it first.
  window_->set_waterfall(nullptr);
}

TEST_F(SdlWindowTest, TheWaterfallShowsAToneInTheMarkedBandWhenItIsThere) {
  struct Case {
    double rate_hz, tone_hz;
    bool in_band;
  };
  const Case cases[] = {{8000, 850, true}, {48000, 850, true}, {8000, 1000, false}, {48000, 600, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tone_hz << " Hz at " << c.rate_hz << " Hz");
    WaterfallAnalysis analysis(c.rate_hz);
    window_->set_waterfall(&analysis);
    feed_tone(analysis, c.tone_hz);
    serve();
    EXPECT_EQ(analysis.lines_due(), 0u) << "the window took every line";
    // The pass band's edges, marked on the bottom row of the scale.
    const int scale_bottom = 480 + WaterfallImage::scale_rows - 1, newest = scale_bottom + 1;
    int low = -1, high = -1;
    // The leftmost and rightmost marked columns are taken as the band's edges; they stay -1 if no
    // mark is found, which the assertion below catches.
    for (int x = 0; x < 640; ++x) {
      if (window_pixel(x, scale_bottom) != WaterfallImage::band_edge_colour) continue;
      if (low < 0) low = x;
      high = x;
    }
    ASSERT_GT(high, low);
    // The brightest pixels of the newest line: the middle of their run.
    auto brightness = [this, newest](int x) {
      const uint32_t p = window_pixel(x, newest);
      // A pixel in the colour of the edge marks counts as -1, so a mark cannot be mistaken for the
      // tone. Other pixels give the sum of their channels, 0 to 765.
      return p == WaterfallImage::band_edge_colour ? -1 : static_cast<int>((p >> 16) + ((p >> 8) & 0xFF) + (p & 0xFF));
    };
    // The strict comparison keeps the leftmost of equally bright columns, and the loop after it
    // follows their run to the right. A run from 210 to 214 gives the peak 212.
    int first = 0;
    for (int x = 1; x < 640; ++x)
      if (brightness(x) > brightness(first)) first = x;
    int last = first;
    while (last + 1 < 640 && brightness(last + 1) >= brightness(first)) ++last;
    const int peak = (first + last) / 2;
    EXPECT_NEAR(WaterfallAnalysis::column_hz(peak), c.tone_hz, 8);
    // A peak exactly on an edge counts as outside the band.
    EXPECT_EQ(peak > low && peak < high, c.in_band) << "peak at " << peak << ", band " << low << ".." << high;
  }
  window_->set_waterfall(nullptr);
}

TEST_F(SdlWindowTest, AltEnterAndPrintScreenAreTheWindowsAndNeverReachTheProgram) {
  int print_screens = 0;
  window_->set_print_screen_handler([&print_screens] { ++print_screens; });
  ASSERT_FALSE(window_->fullscreen());
  push_key(SDLK_RETURN, KMOD_LALT);
  serve();
  EXPECT_TRUE(window_->fullscreen());
  EXPECT_FALSE(machine_.keyboard().key_waiting());
  push_key(SDLK_PRINTSCREEN, KMOD_NONE);
  // Built by hand because push_key() leaves the repeat count at zero.
  SDL_Event repeat{};
  repeat.type = SDL_KEYDOWN;
  repeat.key.keysym.sym = SDLK_PRINTSCREEN;
  repeat.key.repeat = 1;   // held down: still one snapshot
  SDL_PushEvent(&repeat);
  // The other Alt and the other Enter key have to work as the first pair did.
  push_key(SDLK_KP_ENTER, KMOD_RALT);
  serve();
  EXPECT_EQ(print_screens, 1);
  EXPECT_FALSE(window_->fullscreen()) << "Alt+Enter again leaves full screen";
  EXPECT_FALSE(machine_.keyboard().key_waiting());
  // Enter alone is the program's.
  push_key(SDLK_RETURN, KMOD_NONE);
  serve();
  ASSERT_TRUE(machine_.keyboard().key_waiting());
  // Scan code 0x1C with the carriage return, so Enter is held back from the program only together
  // with Alt.
  EXPECT_EQ(machine_.keyboard().take_key(), 0x1C0D);
}

TEST_F(SdlWindowTest, AClickOrADragOnTheWaterfallTellsTheFrequencyUnderThePointer) {
  struct Tuned {
    double hz;
    bool starts;
  };
  std::vector<Tuned> tuned;
  // The flag is true for the press that starts tuning and false for the moves that follow it.
  window_->set_tune_handler([&tuned](double hz, bool starts) { tuned.push_back({hz, starts}); });
  const int lines_y = 480 + WaterfallImage::scale_rows + 40, scale_y = 480 + 4;
  // Where the press falls decides the whole drag: one begun on the screen does not tune.
  push_mouse_button(SDL_MOUSEBUTTONDOWN, 100, 200);   // on the screen: not tuning
  push_mouse_motion(150, 200, SDL_BUTTON_LMASK);
  push_mouse_button(SDL_MOUSEBUTTONUP, 150, 200);
  push_mouse_button(SDL_MOUSEBUTTONDOWN, 256, lines_y);
  push_mouse_motion(260, lines_y, SDL_BUTTON_LMASK);
  push_mouse_motion(300, 100, SDL_BUTTON_LMASK);      // strayed up onto the screen: still tuning by x
  push_mouse_motion(-20, lines_y, SDL_BUTTON_LMASK);  // off the left edge: the lowest frequency
  push_mouse_button(SDL_MOUSEBUTTONUP, 0, lines_y);
  push_mouse_motion(400, lines_y, 0);                 // released: no more
  push_mouse_button(SDL_MOUSEBUTTONDOWN, 500, scale_y);   // the scale counts as the waterfall
  serve();
  // Of the ten events these five call the handler. Releases do not, and x -20 is held to column 0.
  const Tuned want[] = {{WaterfallAnalysis::column_hz(256), true},
                        {WaterfallAnalysis::column_hz(260), false},
                        {WaterfallAnalysis::column_hz(300), false},
                        {WaterfallAnalysis::column_hz(0), false},
                        {WaterfallAnalysis::column_hz(500), true}};
  // Fatal, because the loop below indexes the expected entries by the number of calls received.
  ASSERT_EQ(tuned.size(), std::size(want));
  for (size_t i = 0; i < tuned.size(); ++i) {
    EXPECT_NEAR(tuned[i].hz, want[i].hz, 1e-9) << "event " << i;
    EXPECT_EQ(tuned[i].starts, want[i].starts) << "event " << i;
  }
  EXPECT_FALSE(machine_.keyboard().key_waiting());
}

TEST_F(SdlWindowTest, TheLineReadIsShownAtTheFootOfTheWaterfallUntilItGoes) {
  machine_.display().set_graphics_mode();
  serve();
  const int band_top = SdlWindow::picture_height - SdlWindow::reading_rows;
  auto band_colours = [&] {
    std::set<uint32_t> colours;
    for (int y = band_top; y < SdlWindow::picture_height; ++y)
      for (int x = 0; x < 200; ++x) colours.insert(window_pixel(x, y));
    return colours;
  };
  // No analysis is set, so no lines arrive and the rows under the band can be compared exactly
  // before and after.
  const std::set<uint32_t> waterfall = band_colours();
  window_->set_reading_line("00:00:01.8  CQ CQ DE Q9ZZX");
  serve();
  const std::set<uint32_t> shown = band_colours();
  // Exactly two colours means that the band covers the waterfall completely and that the letters
  // have no blended edges.
  EXPECT_EQ(shown, (std::set<uint32_t>{0x101010, 0xE8E8E8})) << "light text on the dark band";
  // The first character, 'C' 4 pixels in: ink in its 8x8 cell, 2 rows below the band's top.
  int ink = 0;
  for (int y = band_top + 2; y < band_top + 10; ++y)
    for (int x = 4; x < 12; ++x) ink += window_pixel(x, y) == 0xE8E8E8;
  EXPECT_GT(ink, 8);
  EXPECT_EQ(window_pixel(0, band_top - 1), *waterfall.begin()) << "the waterfall above the band is its own";
  window_->set_reading_line("");
  serve();
  EXPECT_EQ(band_colours(), waterfall) << "the band gone, the waterfall's rows are back";
}

TEST_F(SdlWindowTest, TheWheelOverTheWaterfallSetsItsLevelAndWithCtrlOrShiftItsContrast) {
  int tunes = 0;
  window_->set_tune_handler([&tunes](double, bool) { ++tunes; });
  WaterfallAnalysis analysis(8000);
  window_->set_waterfall(&analysis);
  feed_tone(analysis, 1500);
  serve();
  const int lines_y = 480 + WaterfallImage::scale_rows + 40, scale_y = 480 + 4;
  // The newest lines' noise, left of the tone, as drawn.
  auto noise_brightness = [this] {
    long sum = 0;
    for (int y = 480 + WaterfallImage::scale_rows; y < 480 + WaterfallImage::scale_rows + 30; ++y)
      for (int x = 20; x < 180; ++x) {
        const uint32_t p = window_pixel(x, y);
        sum += (p >> 16) + ((p >> 8) & 0xFF) + (p & 0xFF);
      }
    // The sum runs over 30 lines of 160 columns, so a single speckle of noise hardly moves it.
    return sum;
  };
  enum class Drawn { brighter, darker, recoloured, same };   // the noise, after the turn
  struct Case {
    const char* what;
    int x, y, notches;
    bool flipped;
    SDL_Keymod mod;
    double level_db, range_db;   // afterwards
    Drawn drawn;
  };
  // The cases build on one another and must stay in this order. A notch moves the level by 3 dB or
  // the range by 5 dB, from 0 and 60 at the start. Five notches of less contrast from 55 would
  // give 80, but the range stops at 60.
  const Case cases[] = {
      {"up over the lines: brighter", 300, lines_y, 2, false, KMOD_NONE, 6, 60, Drawn::brighter},
      {"down over the scale: darker", 300, scale_y, -1, false, KMOD_NONE, 3, 60, Drawn::darker},
      {"a flipped wheel's up is still up", 300, lines_y, 1, true, KMOD_NONE, 6, 60, Drawn::brighter},
      {"over the screen: nothing", 300, 200, 3, false, KMOD_NONE, 6, 60, Drawn::same},
      {"Ctrl: more contrast", 300, lines_y, 2, false, KMOD_LCTRL, 6, 50, Drawn::recoloured},
      {"Shift: less contrast", 300, lines_y, -1, false, KMOD_RSHIFT, 6, 55, Drawn::recoloured},
      {"less contrast than the least: as wide as it goes", 300, lines_y, -5, false, KMOD_LCTRL, 6, 60,
       Drawn::recoloured},
      {"back down to the level it started at", 300, lines_y, -2, false, KMOD_NONE, 0, 60, Drawn::darker},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // No audio is fed after the start, so a change in brightness comes from recolouring the lines
    // already drawn.
    const long before = noise_brightness();
    // A wheel event carries no modifiers, so Ctrl and Shift are set in SDL's global state for the
    // length of serve() and cleared before the next case.
    SDL_SetModState(c.mod);
    push_wheel(c.x, c.y, c.notches, c.flipped);
    serve();
    SDL_SetModState(KMOD_NONE);
    const WaterfallColourScale& scale = window_->waterfall_image().colour_scale();
    EXPECT_EQ(scale.level_db(), c.level_db);
    EXPECT_EQ(scale.range_db(), c.range_db);
    const long after = noise_brightness();
    switch (c.drawn) {
      // The margins, a tenth up and a twentieth down, ask for a visible change. A change of
      // contrast may move the sum either way, so there any difference counts.
      case Drawn::brighter: EXPECT_GT(after, before + before / 10); break;
      case Drawn::darker: EXPECT_LT(after, before - before / 20); break;
      case Drawn::recoloured: EXPECT_NE(after, before); break;
      case Drawn::same: EXPECT_EQ(after, before); break;
    }
  }
  EXPECT_EQ(tunes, 0) << "the wheel does not tune";
  EXPECT_FALSE(machine_.keyboard().key_waiting());
  window_->set_waterfall(nullptr);
}

TEST_F(SdlWindowTest, TheTitleIsSetByTheApp) {
  window_->set_title("feldhell - rx shift +150 Hz");
  // Read back from SDL without a serve() between, so the title has to take effect at once.
  EXPECT_STREQ(SDL_GetWindowTitle(window_->sdl_window()), "feldhell - rx shift +150 Hz");
}

}  // namespace
}  // namespace machine
