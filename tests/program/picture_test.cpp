// The Hell picture and the scope: palettes, the painter's colours and
// geometry, the line scroll and the scope sweep, checked in the framebuffer.
#include <gtest/gtest.h>

#include <vector>

#include "common/settings.h"
#include "machine/pc.h"
#include "machine/devices/display/display_adapter.h"
#include "machine/services/graphics.h"
#include "receiver/picture.h"
#include "shell/program.h"

namespace {

using machine::DisplayAdapter;
using machine::Pc;
using machine::PcConfig;

constexpr signed char program_colours[16] = {0, 8, 1, 9, 25, 5, 12, 4, 36, 52, 38, 26, 22, 62, 55, 63};

PcConfig config(bool driver_present = true) {
  PcConfig c;
  c.vga_driver_present = driver_present;
  return c;
}

// The receive screen as an outer pass leaves it: graphics open in colour,
// scope frame drawn, the trace at its left edge.
struct PictureFixture : ::testing::Test {
  explicit PictureFixture(bool driver_present = true) : m(config(driver_present)), scope(m), store(35000) {
    reset_settings();
    picture_load();
    imagestore = store.data();
    newpalette.size = 16;
    for (int n = 0; n < 16; n++) newpalette.colors[n] = program_colours[n];
  }
  void open_receive_screen() {
    grey = 0;
    ASSERT_EQ(setupgraph(), -1);
    bgi::setviewport(0, 0, 639, 479, 1);
    scopeframe();
    i = 1;
  }
  uint8_t px(int x, int y) { return m.display().pixel(x, y); }

  Pc m;
  Pc::Scope scope;
  std::vector<uint8_t> store;
};

TEST_F(PictureFixture, SetupgraphInColourLoadsTheProgramPalette) {
  grey = 0;
  EXPECT_EQ(setupgraph(), -1);
  EXPECT_EQ(m.display().mode(), DisplayAdapter::Mode::graphics640x480);
  for (int n = 0; n < 16; n++) EXPECT_EQ(m.display().palette_register(n), program_colours[n]) << n;
  // oldpalette is the palette the fresh mode came up with.
  const uint8_t mode_default[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
  EXPECT_EQ(oldpalette.size, 16);
  for (int n = 0; n < 16; n++) EXPECT_EQ(oldpalette.colors[n], mode_default[n]) << n;
}

TEST_F(PictureFixture, SetupgraphInGreyShowsSixteenGreys) {
  grey = -1;
  EXPECT_EQ(setupgraph(), -1);
  for (int n = 0; n < 16; n++) {
    EXPECT_EQ(m.display().palette_register(n), n);
    const machine::Rgb6 c = m.display().colour_register(n);
    EXPECT_EQ(c.r, 4 * n + 3) << n;
    EXPECT_EQ(c.g, 4 * n + 3) << n;
    EXPECT_EQ(c.b, 4 * n + 3) << n;
  }
  EXPECT_EQ(m.display().index_to_rgb888(0), m.display().index_to_rgb888(0) & 0x0F0F0F);   // nearly black
  EXPECT_EQ(m.display().index_to_rgb888(15), 0xFFFFFFu);
}

TEST_F(PictureFixture, GreypalChangesColoursWithoutTouchingPixels) {
  open_receive_screen();
  for (int n = 0; n < 14; n++) paint(static_cast<int16_t>(2 * n));
  const std::vector<uint8_t> before = m.display().framebuffer();
  greypal();
  EXPECT_EQ(m.display().framebuffer(), before);
  EXPECT_EQ(m.display().palette_register(8), 8);
}

struct NoDriverFixture : PictureFixture {
  NoDriverFixture() : PictureFixture(false) {}
};

TEST_F(NoDriverFixture, SetupgraphFailsAndLeavesThePalettesAlone) {
  oldpalette.size = 7;
  oldpalette.colors[3] = 42;
  EXPECT_EQ(setupgraph(), 0);
  EXPECT_EQ(oldpalette.size, 7);
  EXPECT_EQ(oldpalette.colors[3], 42);
  EXPECT_EQ(m.display().mode(), DisplayAdapter::Mode::text80x25);
  paint(100);   // drawing without a screen has no effect and does no harm
  EXPECT_EQ(vert, 313);
}

TEST_F(PictureFixture, ScopeFrameThresholdAndZeroLines) {
  threshold = 10;
  open_receive_screen();
  for (auto [x, y] : {std::pair{0, 0}, {128, 0}, {128, 128}, {0, 128}, {64, 0}, {128, 64}, {64, 128}, {0, 64}})
    EXPECT_EQ(px(x, y), 15) << x << "," << y;
  for (int x = 1; x <= 127; x++) {
    EXPECT_EQ(px(x, 54), 7) << x;    // threshold line at 64 - threshold
    EXPECT_EQ(px(x, 64), 15) << x;   // zero line
  }
  EXPECT_EQ(px(129, 54), 0);
  EXPECT_EQ(bgi::getx(), 127);   // the pen waits at the right end of the zero line
  EXPECT_EQ(bgi::gety(), 64);
}

TEST_F(PictureFixture, LevelsMapToColours) {
  struct Case {
    int16_t threshold, level;
    uint8_t colour;
  };
  const Case cases[] = {
      {0, 0, 15},  {0, 1, 15},  {0, 2, 14},  {0, 3, 14},  {0, 29, 1},   {0, 30, 0},
      {0, 31, 0},  {0, 640, 0}, {0, 32767, 0}, {10, 0, 15}, {10, 11, 15}, {10, 12, 14},
      {10, 39, 1}, {10, 40, 0}, {50, 51, 15}, {50, 52, 14}, {50, 80, 0},
  };
  for (const Case& c : cases) {
    picture_load();
    threshold = c.threshold;
    open_receive_screen();
    paint(c.level);
    EXPECT_EQ(px(1, 314), c.colour) << "threshold " << c.threshold << " level " << c.level;   // copy A
    EXPECT_EQ(px(0, 300), c.colour) << "threshold " << c.threshold << " level " << c.level;   // copy B
  }
}

TEST_F(PictureFixture, ColumnIsPaintedBottomUpInBothCopies) {
  open_receive_screen();
  // Fourteen levels giving colours 15, 14, ..., 2 from the bottom row up.
  for (int n = 0; n < 14; n++) paint(static_cast<int16_t>(2 * n));
  EXPECT_EQ(vert, 314);
  EXPECT_EQ(horz, 1);
  for (int n = 0; n < 14; n++) {
    EXPECT_EQ(px(1, 314 - n), 15 - n) << n;   // copy A, one column to the right
    EXPECT_EQ(px(0, 300 - n), 15 - n) << n;   // copy B
  }
  // The next column: copy A at x = 2, copy B at x = 1, directly above column 0's copy A.
  paint(0);
  EXPECT_EQ(px(2, 314), 15);
  EXPECT_EQ(px(1, 300), 15);
  EXPECT_EQ(px(1, 314), 15);
  EXPECT_EQ(vert, 313);
}

TEST_F(PictureFixture, FullLineScrollsUpThirtyRows) {
  open_receive_screen();
  // Column 0 dark, column 1 a pattern, the rest of the line light.
  for (int n = 0; n < 14; n++) paint(100);
  for (int n = 0; n < 14; n++) paint(static_cast<int16_t>(n % 2 ? 100 : 0));
  while (!(horz == 627 && vert == 301)) paint(0);
  EXPECT_EQ(px(627, 288), 15);   // the last column is painted up to its top but one
  EXPECT_EQ(px(628, 302), 15);
  paint(0);   // the 8792nd level
  EXPECT_EQ(horz, 0);
  EXPECT_EQ(vert, 314);
  // Copy A of column 0 (x = 1, rows 301..314) and copy B (x = 0, rows 287..300), 30 rows up.
  for (int n = 0; n < 14; n++) {
    EXPECT_EQ(px(1, 284 - n), 0) << n;
    EXPECT_EQ(px(0, 270 - n), 0) << n;
    EXPECT_EQ(px(2, 284 - n), n % 2 ? 0 : 15) << n;
    EXPECT_EQ(px(1, 270 - n), n % 2 ? 0 : 15) << n;
  }
  EXPECT_EQ(px(100, 257), 15);
  // The new line starts on background colour 0.
  for (int y = 286; y <= 314; y++)
    for (int x = 0; x <= 630; x++) ASSERT_EQ(px(x, y), 0) << x << "," << y;
  paint(0);
  EXPECT_EQ(px(1, 314), 15);
  EXPECT_EQ(px(0, 300), 15);
  EXPECT_EQ(px(2, 314), 0);
}

TEST_F(PictureFixture, SecondScrollMovesTheOlderLineUpAgain) {
  open_receive_screen();
  for (int n = 0; n < 14; n++) paint(100);   // a dark column 0
  for (int lines = 0; lines < 2; lines++)
    do paint(0);
    while (!(horz == 0 && vert == 314));
  // Column 0's copy A went to rows 271..284, then to 241..254.
  for (int n = 0; n < 14; n++) EXPECT_EQ(px(1, 254 - n), 0) << n;
  for (int n = 0; n < 14; n++) EXPECT_EQ(px(1, 284 - n), 15) << n;
}

TEST_F(PictureFixture, ScopeTraceWrapsAfter127Levels) {
  threshold = 5;
  open_receive_screen();
  for (int n = 0; n < 126; n++) paint(10);
  EXPECT_EQ(i, 127);
  // The trace of level 10 runs at relative y 54, screen row 55.
  EXPECT_EQ(px(60, 55), 15);
  paint(20);   // the 127th level, then the wrap
  EXPECT_EQ(i, 1);
  EXPECT_EQ(bgi::getx(), 1);
  EXPECT_EQ(bgi::gety(), 44);
  for (int x = 2; x <= 127; x++) {
    EXPECT_EQ(px(x, 55), 0) << x;        // the old trace is gone
    EXPECT_EQ(px(x, 1 + 64), 15) << x;   // zero line, inside the scope viewport
    EXPECT_EQ(px(x, 1 + 59), 7) << x;    // threshold line
  }
  EXPECT_EQ(px(0, 55), 15);   // the frame is outside the cleared viewport
  paint(30);   // joined to the waiting pen by a vertical stroke at x = 1
  for (int y = 34; y <= 44; y++) EXPECT_EQ(px(2, 1 + y), 15) << y;
  EXPECT_EQ(i, 2);
}

TEST_F(PictureFixture, PainterLeavesTheScopeViewportAndPen) {
  open_receive_screen();
  paint(3);
  const machine::Graphics& g = m.graphics();
  EXPECT_EQ(g.view_left, 1);
  EXPECT_EQ(g.view_top, 1);
  EXPECT_EQ(g.view_right, 127);
  EXPECT_EQ(g.view_bottom, 127);
  EXPECT_TRUE(g.view_clip);
  EXPECT_EQ(bgi::getx(), 1);
  EXPECT_EQ(bgi::gety(), 61);
  EXPECT_EQ(savex, 1);
  EXPECT_EQ(savey, 61);
  paint(4);
  EXPECT_EQ(bgi::getx(), 2);
  EXPECT_EQ(bgi::gety(), 60);
  EXPECT_EQ(px(3, 61), 15);   // relative (2, 60)
}

TEST_F(PictureFixture, ScrollBandFitsTheBuffer) {
  open_receive_screen();
  EXPECT_LE(bgi::imagesize(0, 226, 630, 314), 35000u);
}

}  // namespace
