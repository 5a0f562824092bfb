/*
 * Drives the bgi drawing calls on a machine of the test's own and reads the result back from its
 * display adapter: pixels, palette and colour registers, mode and version counts. The bgi
 * functions take no machine argument, so the fixture holds a scope on its machine for the length
 * of a test. Nearly all tests open the graphics screen first, which also sets the known colours,
 * pen and viewport they start from. Coordinates come in two kinds throughout: bgi calls take them
 * relative to the viewport, the adapter's pixels are in screen coordinates.
 */
#include "machine/runtime/bgi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "machine/pc.h"
#include "machine/devices/display/display_adapter.h"
#include "machine/runtime/dos.h"
#include "machine/devices/display/font8x8.h"

namespace {

using machine::DisplayAdapter;
using machine::Pc;
using machine::PcConfig;

// A machine with the graphics screen open, whole screen as viewport.
class BgiTest : public ::testing::Test {
 protected:
  // Members are built in the order they are declared, not as listed here: m_ must stay declared
  // before scope_, which is built from it and destroyed before it.
  explicit BgiTest(bool driver_present = true) : m_(config(driver_present)), scope_(m_) {}
  // Static because it runs in the constructor's initialiser list, before any member exists.
  static PcConfig config(bool driver_present) {
    PcConfig c;
    c.vga_driver_present = driver_present;
    return c;
  }
  // An ASSERT in a helper leaves only the helper, so a test goes on after a failed open. Reading
  // graphresult here also clears it, so a later reading reports only what happened since.
  void open() {
    int driver = bgi::VGA, mode = bgi::VGAHI;
    bgi::initgraph(&driver, &mode, "");
    ASSERT_EQ(bgi::graphresult(), bgi::grOk);
  }
  DisplayAdapter& d() { return m_.display(); }
  // Counts over the whole screen whatever the viewport, so a test can show that nothing was drawn
  // elsewhere.
  int count_colour(uint8_t colour) {
    int n = 0;
    for (uint8_t p : d().framebuffer()) n += p == colour;
    return n;
  }
  Pc m_;
  Pc::Scope scope_;
};

// Tests on this fixture call initgraph themselves, since open() asserts that it succeeds.
class BgiNoDriverTest : public BgiTest {
 protected:
  BgiNoDriverTest() : BgiTest(false) {}
};

TEST_F(BgiTest, InitgraphSetsModePaletteAndDefaults) {
  d().set_colour_register(3, machine::Rgb6{1, 2, 3});   // a mode set must undo this
  open();
  EXPECT_EQ(d().mode(), DisplayAdapter::Mode::graphics640x480);
  // The EGA colour behind each index, which equals the index only up to 5 and at 7: index 6 has
  // 20, and 8 to 15 have 56 to 63.
  const uint8_t expected[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
  bgi::palettetype pal{};
  bgi::getpalette(&pal);
  EXPECT_EQ(pal.size, 16);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(pal.colors[i], expected[i]) << i;
  // Colour register 3 is the EGA colour 3: blue and green at two thirds.
  EXPECT_EQ(d().colour_register(3).r, 0);
  // 42 is two thirds of 63, the highest value of a 6-bit colour register.
  EXPECT_EQ(d().colour_register(3).g, 42);
  EXPECT_EQ(d().colour_register(3).b, 42);
  EXPECT_EQ(d().colour_register(63).r, 63);
  EXPECT_EQ(bgi::getcolor(), 15);
  EXPECT_EQ(bgi::getx(), 0);
  EXPECT_EQ(bgi::gety(), 0);
  EXPECT_EQ(count_colour(0), 640 * 480);
}

TEST_F(BgiTest, InitgraphClearsScreenAndResetsViewportColourAndPen) {
  // Each default is moved away from its value before the second open, and closegraph is not called
  // between: initgraph alone has to restore them all.
  open();
  bgi::setcolor(4);
  bgi::setviewport(10, 10, 20, 20, 1);
  bgi::moveto(5, 5);
  bgi::putpixel(1, 1, 9);
  open();
  EXPECT_EQ(count_colour(0), 640 * 480);
  EXPECT_EQ(bgi::getcolor(), 15);
  EXPECT_EQ(bgi::getx(), 0);
  // A viewport left at 10 to 20 with clipping on would have dropped this pixel.
  bgi::putpixel(639, 479, 2);   // the whole screen is the viewport again
  EXPECT_EQ(d().pixel(639, 479), 2);
}

TEST_F(BgiTest, GraphresultReportsOnceThenOk) {
  // The first reading returns the error and resets it; the second shows the reset. A refused mode
  // leaves the adapter in text.
  int driver = bgi::VGA, mode = 0;   // VGALO is not offered
  bgi::initgraph(&driver, &mode, "");
  EXPECT_EQ(bgi::graphresult(), bgi::grInvalidMode);
  EXPECT_EQ(bgi::graphresult(), bgi::grOk);
  EXPECT_EQ(d().mode(), DisplayAdapter::Mode::text80x25);
}

TEST_F(BgiNoDriverTest, InitgraphFailsWithoutDriverFileAndDrawsNothing) {
  int driver = bgi::VGA, mode = bgi::VGAHI;
  bgi::initgraph(&driver, &mode, "");
  EXPECT_EQ(bgi::graphresult(), bgi::grFileNotFound);
  EXPECT_EQ(bgi::graphresult(), bgi::grOk);
  EXPECT_EQ(d().mode(), DisplayAdapter::Mode::text80x25);
  // A copy, not a reference, so that the comparison at the end is with the picture before the
  // calls.
  const auto before = d().framebuffer();
  bgi::setcolor(15);
  bgi::line(0, 0, 100, 100);
  bgi::putpixel(5, 5, 15);
  bgi::outtextxy(0, 0, "HELLO");
  EXPECT_EQ(d().framebuffer(), before);
}

TEST_F(BgiTest, ClosegraphReturnsToText) {
  open();
  bgi::closegraph();
  EXPECT_EQ(d().mode(), DisplayAdapter::Mode::text80x25);
  open();
  EXPECT_EQ(d().mode(), DisplayAdapter::Mode::graphics640x480);
}

TEST_F(BgiTest, EveryCallCostsMachineTime) {
  open();
  // Taken after open(), so initgraph's own cost is not in the difference. The charge is the same
  // for a call that draws and for getx, which only returns a value.
  const int64_t before = m_.core().now_cycles();
  bgi::putpixel(1, 1, 1);
  bgi::lineto(3, 3);
  bgi::getx();
  EXPECT_EQ(m_.core().now_cycles() - before, 3 * machine::runtime_call_cycles);
}

TEST_F(BgiTest, ViewportCoordinatesAreRelativeAndClipped) {
  open();
  bgi::setviewport(1, 1, 127, 127, 1);
  struct Case {
    int x, y;
    bool drawn;
    int sx, sy;
  };
  // Both corners belong to the viewport, so 1 to 127 is 127 pixels wide and its coordinates run
  // from 0 to 126: 126 lands on screen column 127, and 127 would land on 128 and is clipped.
  const Case cases[] = {
      {0, 0, true, 1, 1},        {126, 126, true, 127, 127}, {127, 0, false, 128, 1},
      {0, 127, false, 1, 128},   {-1, 0, false, 0, 1},       {0, -1, false, 1, 0},
      {63, 64, true, 64, 65},
  };
  for (const Case& c : cases) {
    bgi::putpixel(c.x, c.y, 12);
    EXPECT_EQ(d().pixel(c.sx, c.sy) == 12, c.drawn) << c.x << "," << c.y;
    if (c.drawn) {
      EXPECT_EQ(bgi::getpixel(c.x, c.y), 12);
    }
  }
  // The three drawn cases and nothing more: this also catches a clipped pixel that landed
  // somewhere other than its expected place.
  EXPECT_EQ(count_colour(12), 3);
}

TEST_F(BgiTest, ViewportWithoutClippingStillNeverLeavesTheScreen) {
  open();
  bgi::setviewport(600, 400, 620, 420, 0);
  bgi::putpixel(30, 5, 7);   // outside the viewport, on the screen
  EXPECT_EQ(d().pixel(630, 405), 7);
  bgi::putpixel(100, 5, 7);   // x 700: off the screen
  bgi::putpixel(5, 100, 7);   // y 500: off the screen
  bgi::putpixel(-700, -500, 7);
  bgi::setcolor(7);
  bgi::line(0, 0, 200, 200);   // runs off the bottom right corner
  EXPECT_EQ(d().pixel(639, 439), 7);
  // The line starts at screen (600, 400) and leaves after column 639, so 40 of its 201 pixels
  // remain; the other one is the pixel at (630, 405), which is not on that diagonal.
  EXPECT_EQ(count_colour(7), 1 + 40);
}

TEST_F(BgiTest, SetviewportMovesPenToOriginAndRejectsBadRectangles) {
  open();
  bgi::moveto(50, 60);
  EXPECT_EQ(bgi::getx(), 50);
  EXPECT_EQ(bgi::gety(), 60);
  bgi::setviewport(1, 1, 127, 127, 1);
  EXPECT_EQ(bgi::getx(), 0);
  EXPECT_EQ(bgi::gety(), 0);
  bgi::moveto(4, 4);
  bgi::setviewport(10, 10, 5, 20, 1);   // right left of left: refused
  EXPECT_NE(bgi::graphresult(), bgi::grOk);
  // A viewport that was accepted would have sent the pen to 0, so 4 shows that a refused call
  // changes nothing.
  EXPECT_EQ(bgi::getx(), 4);
  bgi::putpixel(0, 0, 3);
  EXPECT_EQ(d().pixel(1, 1), 3);   // the old viewport stays
}

TEST_F(BgiTest, ViewportPastTheRightEdgeIsCutThere) {
  open();
  // Filled with a colour other than 0, so that cleared pixels can be counted.
  std::fill(d().framebuffer_for_writing().begin(), d().framebuffer_for_writing().end(), 5);
  bgi::setviewport(632, 360, 642, 370, 1);   // the cell of the 80th typed character, and its margin
  EXPECT_EQ(bgi::graphresult(), bgi::grOk);
  bgi::clearviewport();
  // Columns 632 to 639 are left of the 11 asked for, and all 11 rows, 360 to 370.
  EXPECT_EQ(count_colour(0), 8 * 11);
  EXPECT_EQ(d().pixel(632, 360), 0);
  EXPECT_EQ(d().pixel(639, 370), 0);
  EXPECT_EQ(d().pixel(631, 360), 5);
  bgi::putpixel(0, 0, 9);
  EXPECT_EQ(d().pixel(632, 360), 9);   // the origin stays where it was asked for
}

TEST_F(BgiTest, ClearviewportClearsOnlyTheViewportAndHomesThePen) {
  open();
  std::fill(d().framebuffer_for_writing().begin(), d().framebuffer_for_writing().end(), 5);
  bgi::setviewport(150, 0, 639, 150, 1);
  bgi::moveto(10, 10);
  bgi::clearviewport();
  EXPECT_EQ(bgi::getx(), 0);
  EXPECT_EQ(bgi::gety(), 0);
  // Corners included: 639 - 150 + 1 = 490 columns and 151 rows.
  EXPECT_EQ(count_colour(0), 490 * 151);
  EXPECT_EQ(d().pixel(149, 0), 5);
  EXPECT_EQ(d().pixel(150, 151), 5);
  EXPECT_EQ(d().pixel(150, 150), 0);
  EXPECT_EQ(d().pixel(639, 0), 0);
}

// Every pixel a line drew, in screen coordinates.
std::vector<std::pair<int, int>> drawn(const DisplayAdapter& d, uint8_t colour) {
  // Found by reading the picture back, row by row, so the colour must be one that nothing else on
  // the screen has.
  std::vector<std::pair<int, int>> out;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x)
      if (d.pixel(x, y) == colour) out.emplace_back(x, y);
  return out;
}

TEST_F(BgiTest, LinetoDrawsBothEndsAndMovesThePen) {
  open();
  struct Case {
    int x1, y1, x2, y2;
  };
  const Case cases[] = {
      {0, 0, 128, 0}, {128, 128, 0, 128}, {5, 64, 5, 10}, {1, 1, 127, 40},
      {100, 100, 90, 200}, {300, 300, 300, 300}, {20, 50, 60, 10},
  };
  for (const Case& c : cases) {
    // Cleared for each case, since the pixels are counted by colour and an earlier line would be
    // counted too.
    std::fill(d().framebuffer_for_writing().begin(), d().framebuffer_for_writing().end(), 0);
    bgi::setcolor(15);
    bgi::moveto(c.x1, c.y1);
    bgi::lineto(c.x2, c.y2);
    EXPECT_EQ(bgi::getx(), c.x2);
    EXPECT_EQ(bgi::gety(), c.y2);
    EXPECT_EQ(d().pixel(c.x1, c.y1), 15);
    EXPECT_EQ(d().pixel(c.x2, c.y2), 15);
    const auto px = drawn(d(), 15);
    // One pixel per step along the longer axis, each row or column once.
    const int steps = std::max(std::abs(c.x2 - c.x1), std::abs(c.y2 - c.y1));
    // For example (1,1) to (127,40) takes 126 steps and 127 pixels; a line from a point to itself
    // takes none and is one pixel.
    EXPECT_EQ(static_cast<int>(px.size()), steps + 1) << c.x1 << "," << c.y1 << "->" << c.x2 << "," << c.y2;
    // Every drawn pixel lies within half a pixel of the ideal line.
    for (auto [x, y] : px) {
      const double dx = c.x2 - c.x1, dy = c.y2 - c.y1;
      const double len = std::max(std::abs(dx), std::abs(dy));
      // A single point has no direction, and dividing by its length of 0 would give no number to
      // compare.
      if (len == 0) continue;
      // The distance is measured along the shorter axis, as the cross product divided by the
      // longer side. From (1,1) to (127,40), the pixel (2,1) gives 39 * 1 / 126, about 0.31 of a
      // row from the ideal line. The small allowance is for rounding where a pixel lies exactly
      // halfway.
      const double dist = std::abs(dy * (x - c.x1) - dx * (y - c.y1)) / len;
      EXPECT_LE(dist, 0.5 + 1e-9) << x << "," << y;
    }
  }
}

TEST_F(BgiTest, LineLeavesThePenAndUsesTheViewport) {
  open();
  bgi::setviewport(1, 1, 127, 127, 1);
  bgi::moveto(7, 8);
  bgi::setcolor(7);
  bgi::line(0, 63, 126, 63);
  EXPECT_EQ(bgi::getx(), 7);
  EXPECT_EQ(bgi::gety(), 8);
  EXPECT_EQ(d().pixel(1, 64), 7);
  EXPECT_EQ(d().pixel(127, 64), 7);
  // Viewport columns 0 to 126 at row 63 are screen columns 1 to 127 at row 64, both ends drawn.
  EXPECT_EQ(count_colour(7), 127);
}

TEST_F(BgiTest, ScopeTraceClipsLevelsAboveTheWindow) {
  open();
  bgi::setviewport(1, 1, 127, 127, 1);
  bgi::moveto(10, 60);
  bgi::setcolor(15);
  bgi::lineto(11, 64 - 100);   // a level of 100 leaves the window at the top
  EXPECT_EQ(bgi::getx(), 11);
  // The pen keeps the end that was asked for, not the point where the stroke was cut, so the next
  // lineto starts from the true level.
  EXPECT_EQ(bgi::gety(), -36);
  for (auto [x, y] : drawn(d(), 15)) {
    EXPECT_GE(y, 1);
    EXPECT_GE(x, 1);
    EXPECT_LE(x, 127);
  }
  EXPECT_EQ(d().pixel(11, 61), 15);   // the start is drawn
  // The stroke goes from screen (11, 61) to (12, -35), 96 steps up. Row 1 is step 60, where x is
  // 11.6 and rounds to 12.
  EXPECT_EQ(d().pixel(12, 1), 15);    // the stroke reaches the top row of the window
  EXPECT_EQ(d().pixel(12, 0), 0);     // but never the frame row
}

TEST_F(BgiTest, ClippedLinesAreTheUnclippedLinesCutToTheWindow) {
  open();
  // Lines from inside, across and far outside a window; fixed pseudo-random ends.
  struct Case {
    int x1, y1, x2, y2;
  };
  std::vector<Case> cases = {
      {50, 60, 51, -5000}, {-300, 20, 900, 100}, {64, -40, 64, 700}, {-1000, -1000, 1000, 1000},
      {0, 0, 300, 1}, {300, 479, 0, 0}, {-5, 200, 700, 201}, {200, 200, 200, 200},
  };
  uint32_t seed = 12345;
  auto next = [&seed](int span) {
    // The multiplication wraps at 32 bits, which is defined for unsigned numbers. The low 8 bits,
    // the least random of such a generator, are dropped. A span of 900 gives -225 to 674, and 700
    // gives -175 to 524, so ends fall beyond all four sides of the screen.
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 8) % static_cast<uint32_t>(span)) - span / 4;
  };
  // Values in braces are evaluated from left to right, so each run gets the same lines.
  for (int n = 0; n < 40; ++n) cases.push_back({next(900), next(700), next(900), next(700)});
  const int left = 101, top = 51, right = 227, bottom = 177;
  for (const Case& c : cases) {
    // Each line is drawn three times in different colours: whole in 1, clipped in 2 over it, whole
    // again in 3. What shows through tells whether both draw the same pixels in the window, which
    // a clipper that starts its stepping afresh at the window's edge would not, as its rounding
    // would differ.
    std::fill(d().framebuffer_for_writing().begin(), d().framebuffer_for_writing().end(), 0);
    bgi::setviewport(0, 0, 639, 479, 0);
    bgi::setcolor(1);
    bgi::line(c.x1, c.y1, c.x2, c.y2);
    bgi::setviewport(left, top, right, bottom, 1);
    bgi::setcolor(2);
    // The window's corner is taken off because the viewport adds it back: both calls mean the same
    // line on the screen.
    bgi::line(c.x1 - left, c.y1 - top, c.x2 - left, c.y2 - top);
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) {
        const bool inside = x >= left && x <= right && y >= top && y <= bottom;
        const uint8_t p = d().pixel(x, y);
        // A 1 left inside is a pixel the clipped line missed; a 2 outside is one it drew beyond
        // the window.
        if (inside)
          ASSERT_NE(p, 1) << c.x1 << "," << c.y1 << "->" << c.x2 << "," << c.y2 << " at " << x << "," << y;
        else
          ASSERT_NE(p, 2) << c.x1 << "," << c.y1 << "->" << c.x2 << "," << c.y2 << " at " << x << "," << y;
      }
    // Every unclipped pixel inside the window was overdrawn by the clipped line, and no other.
    bgi::setviewport(0, 0, 639, 479, 0);
    // A 2 that survives this pass is a pixel the clipped line drew and the whole line does not
    // have.
    bgi::setcolor(3);
    bgi::line(c.x1, c.y1, c.x2, c.y2);
    for (int y = top; y <= bottom; ++y)
      for (int x = left; x <= right; ++x) ASSERT_NE(d().pixel(x, y), 2) << x << "," << y;
  }
}

TEST_F(BgiTest, ImageOfTheScrollBandFitsTheBufferAndRoundTrips) {
  open();
  const unsigned size = bgi::imagesize(0, 226, 630, 314);
  EXPECT_LE(size, 35000u);
  // At four bits a pixel, 631 by 89 pixels need at least 28079 bytes.
  EXPECT_GE(size, 631u * 89u / 2u);
  std::vector<uint8_t>& fb = d().framebuffer_for_writing();
  // The colour changes by 7 from column to column and by 3 from row to row, modulo 16, so a copy
  // shifted by one column or one row differs at every pixel.
  for (int y = 226; y <= 314; ++y)
    for (int x = 0; x <= 630; ++x) fb[y * 640 + x] = static_cast<uint8_t>((x * 7 + y * 3) & 15);
  fb[225 * 640 + 10] = 9;   // just outside the band: must not be copied
  // Filled with a marker and larger than the image, so that a write past the size imagesize gave
  // shows up.
  std::vector<uint8_t> store(35000, 0xA5);
  bgi::getimage(0, 226, 630, 314, store.data());
  for (size_t i = size; i < store.size(); ++i) ASSERT_EQ(store[i], 0xA5) << "wrote past imagesize at " << i;
  // The band goes up 30 rows and overlaps where it came from, so getimage must have taken all of
  // it first. The pixel now at row y is the one that was at y + 30.
  bgi::putimage(0, 196, store.data(), bgi::COPY_PUT);
  for (int y = 196; y <= 284; ++y)
    for (int x = 0; x <= 630; ++x)
      ASSERT_EQ(d().pixel(x, y), ((x * 7 + (y + 30) * 3) & 15)) << x << "," << y;
  EXPECT_EQ(d().pixel(631, 196), 0);   // nothing right of the band
  // Row 225, with the 9 in it, would have come out here had the copy begun a row too early.
  EXPECT_EQ(d().pixel(10, 195), 0);
}

TEST_F(BgiTest, ImageCoordinatesAreViewportRelativeAndPutimageClips) {
  open();
  bgi::setviewport(100, 100, 200, 200, 1);
  bgi::putpixel(0, 0, 1);
  bgi::putpixel(2, 1, 2);
  std::vector<uint8_t> img(bgi::imagesize(0, 0, 2, 1));
  bgi::getimage(0, 0, 2, 1, img.data());
  // Four bytes come before the pixels, and the first pixel's colour is in the upper half of the
  // next byte.
  EXPECT_EQ(img[4] >> 4, 1);   // the first pixel is viewport (0, 0), screen (100, 100)
  bgi::putimage(100, 100, img.data(), bgi::COPY_PUT);   // only its top left pixel lies inside
  EXPECT_EQ(d().pixel(200, 200), 1);
  EXPECT_EQ(d().pixel(202, 201), 0);
  bgi::setviewport(0, 0, 639, 479, 0);
  // The image is three by two, so its pixel of colour 2 falls at column 640 of row 479, which in a
  // plain row-by-row index would be one past the end of the framebuffer.
  bgi::putimage(638, 478, img.data(), bgi::COPY_PUT);   // off the screen edge
  EXPECT_EQ(d().pixel(638, 478), 1);
}

TEST_F(BgiTest, PutimageOperations) {
  open();
  struct Case {
    int op;
    uint8_t screen, image, result;
  };
  // The two values bring together every pair of screen and image bits (1 and 0, 0 and 1, 1 and 1,
  // 0 and 0), so one pixel shows an operation's whole truth table. NOT_PUT inverts the image and
  // ignores the screen.
  const Case cases[] = {
      {bgi::COPY_PUT, 0b1010, 0b0110, 0b0110}, {bgi::XOR_PUT, 0b1010, 0b0110, 0b1100},
      {bgi::OR_PUT, 0b1010, 0b0110, 0b1110},   {bgi::AND_PUT, 0b1010, 0b0110, 0b0010},
      {bgi::NOT_PUT, 0b1010, 0b0110, 0b1001},
  };
  for (const Case& c : cases) {
    bgi::putpixel(0, 0, c.image);
    std::vector<uint8_t> img(bgi::imagesize(0, 0, 0, 0));
    bgi::getimage(0, 0, 0, 0, img.data());
    bgi::putpixel(5, 5, c.screen);
    bgi::putimage(5, 5, img.data(), c.op);
    EXPECT_EQ(d().pixel(5, 5), c.result) << "op " << c.op;
  }
}

TEST_F(BgiTest, PaletteCallsSetTheAdapterRegisters) {
  open();
  bgi::palettetype pal{};
  pal.size = 16;
  const signed char program[16] = {0, 8, 1, 9, 25, 5, 12, 4, 36, 52, 38, 26, 22, 62, 55, 63};
  std::memcpy(pal.colors, program, 16);
  pal.colors[3] = -1;   // left as it is
  bgi::setallpalette(&pal);
  // Index 3 keeps the 3 that initgraph gave it.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(d().palette_register(i), i == 3 ? 3 : program[i]) << i;
  bgi::setpalette(2, 36);
  EXPECT_EQ(d().palette_register(2), 36);
  // Index 8 shows EGA colour 36: red at full strength (2/3 + 1/3).
  EXPECT_EQ(d().index_to_rgb888(8), 0xFF0000u);
  bgi::palettetype back{};
  bgi::getpalette(&back);
  EXPECT_EQ(back.colors[2], 36);
  EXPECT_EQ(back.colors[13], 62);
}

TEST_F(BgiTest, GreyPaletteThroughColourRegisterWrites) {
  open();
  std::fill(d().framebuffer_for_writing().begin(), d().framebuffer_for_writing().end(), 9);
  for (int i = 0; i < 16; ++i) {
    // Built anew for each register, as int86 writes its results into the same structure it reads
    // from. Function 10h, subfunction 10h sets one colour register: its number in BX, red in DH,
    // green in CH, blue in CL.
    dos::Registers regs{};
    regs.x.ax = 0x1010;
    regs.x.bx = static_cast<uint16_t>(i);
    const uint8_t v = static_cast<uint8_t>(4 * i + 3);
    regs.h.dh = v, regs.h.ch = v, regs.h.cl = v;
    dos::int86(0x10, &regs, &regs);
    // Points index i at the register just written; by initgraph's palette index 8, for one, would
    // show register 56 instead.
    bgi::setpalette(i, i);
  }
  for (int i = 0; i < 16; ++i) {
    // Six bits are widened to eight by repeating the top two at the bottom: 3 becomes 12, and 63
    // becomes 255 rather than 252.
    const uint32_t c = ((4 * i + 3) << 2) | ((4 * i + 3) >> 4);
    EXPECT_EQ(d().index_to_rgb888(static_cast<uint8_t>(i)), (c << 16) | (c << 8) | c) << i;
  }
  EXPECT_EQ(d().pixel(0, 0), 9);   // the picture itself is untouched
}

TEST_F(BgiTest, OuttextxyDrawsGlyphsTransparentlyAtTheTopLeft) {
  open();
  std::fill(d().framebuffer_for_writing().begin(), d().framebuffer_for_writing().end(), 3);
  bgi::setviewport(100, 50, 639, 479, 1);
  bgi::setcolor(14);
  bgi::moveto(1, 2);
  bgi::outtextxy(50, 280, "Ab~");
  EXPECT_EQ(bgi::getx(), 1);   // text does not move the pen
  const char* text = "Ab~";
  int set = 0;
  for (int k = 0; k < 3; ++k) {
    const auto& glyph = machine::font8x8_glyph(static_cast<uint8_t>(text[k]));
    for (int row = 0; row < 8; ++row)
      for (int col = 0; col < 8; ++col) {
        // The top bit of a glyph's row is its leftmost pixel.
        const bool on = glyph[row] & (0x80 >> col);
        set += on;
        EXPECT_EQ(d().pixel(150 + 8 * k + col, 330 + row), on ? 14 : 3) << k << " " << row << " " << col;
      }
  }
  // Blank glyphs would pass every comparison above, so some ink is required; the count after it
  // shows that none fell outside the three cells.
  EXPECT_GT(set, 3 * 8);
  EXPECT_EQ(count_colour(14), set);
}

TEST_F(BgiTest, OuttextxyClipsToTheViewport) {
  open();
  bgi::setviewport(10, 10, 20, 13, 1);
  bgi::setcolor(15);
  // The text would cover screen columns 6 to 37 and rows 8 to 15, so it is cut on all four sides.
  bgi::outtextxy(-4, -2, "MMMM");
  for (auto [x, y] : drawn(d(), 15)) {
    EXPECT_GE(x, 10);
    EXPECT_LE(x, 20);
    EXPECT_GE(y, 10);
    EXPECT_LE(y, 13);
  }
  EXPECT_GT(count_colour(15), 0);
}

TEST(Font8x8, PrintableCharactersAreDistinctAndOthersBlank) {
  for (int a = 33; a <= 126; ++a) {
    const auto& ga = machine::font8x8_glyph(static_cast<uint8_t>(a));
    EXPECT_NE(ga, machine::Glyph8x8{}) << a;
    // Each pair is compared once, as b starts above a.
    for (int b = a + 1; b <= 126; ++b) EXPECT_NE(ga, machine::font8x8_glyph(static_cast<uint8_t>(b))) << a << " " << b;
  }
  EXPECT_EQ(machine::font8x8_glyph(' '), machine::Glyph8x8{});
  EXPECT_EQ(machine::font8x8_glyph(0), machine::Glyph8x8{});
  EXPECT_EQ(machine::font8x8_glyph(200), machine::Glyph8x8{});
}

// A front-end redraws only the tiles whose version moved: every drawing call
// must move the version of each tile where it changed a pixel (lines in and
// across the clip, clears, image puts, text, single pixels), and a change of
// the colours moves the colours' version.
TEST_F(BgiTest, EveryChangedPixelIsInATileMarkedChanged) {
  open();
  // The steps run in this order on one screen and depend on it: the clear has part of the flat
  // line to remove, and the moved image holds what the earlier steps drew.
  const struct {
    const char* what;
    void (*draw)();
  } steps[] = {
      {"a steep line", [] { bgi::line(3, 470, 40, 2); }},
      {"a flat line out of the clip", [] {
         bgi::setviewport(100, 100, 300, 200, 1);
         bgi::line(-50, 30, 400, 60);
       }},
      {"the scope's trace", [] {
         bgi::setviewport(1, 1, 127, 127, 1);
         bgi::moveto(5, 64);
         for (int i = 6; i < 120; ++i) bgi::lineto(i, 64 - (i * 37) % 50);
       }},
      {"a cleared viewport", [] {
         bgi::setviewport(150, 0, 639, 150, 1);
         bgi::clearviewport();
       }},
      {"an image moved up", [] {
         static std::vector<uint8_t> image(40000);
         bgi::setviewport(0, 0, 639, 479, 1);
         bgi::getimage(0, 100, 300, 200, image.data());
         bgi::putimage(17, 61, image.data(), bgi::COPY_PUT);
       }},
      {"text", [] { bgi::outtextxy(201, 333, "CQ DE Q9ZZX"); }},
      {"pixels", [] {
         // The colours run from 1 to 15 and never 0, so a pixel set on blank screen is a change.
         for (int k = 0; k < 50; ++k) bgi::putpixel((k * 97) % 640, (k * 61) % 480, k % 15 + 1);
       }},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    const std::vector<uint8_t> before = d().framebuffer();
    // Tile versions are compared with the display's version before the step, so a tile passes only
    // if this step moved it, not an earlier one.
    const uint64_t version = d().version();
    step.draw();
    const std::vector<uint8_t>& after = d().framebuffer();
    int changed = 0;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) {
        if (before[y * 640 + x] == after[y * 640 + x]) continue;
        ++changed;
        ASSERT_GT(d().tile_version(x / DisplayAdapter::tile_size, y / DisplayAdapter::tile_size), version)
            << "pixel " << x << "," << y;
      }
    // A step that changed nothing would pass the tile check without testing it.
    EXPECT_GT(changed, 0);
  }
  const uint64_t version = d().version();
  bgi::setpalette(3, 20);
  EXPECT_GT(d().colours_version(), version);
}

}  // namespace
