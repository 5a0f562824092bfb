// The display's pixel listeners hear of every pixel the graphics library's
// putpixel sets, in screen coordinates and at its machine time, and of
// nothing else that draws: lines, text, clears and block copies.
#include <gtest/gtest.h>

#include <vector>

#include "machine/devices/display/display_adapter.h"
#include "machine/pc.h"
#include "machine/runtime/bgi.h"

namespace {

struct Heard {
  int x, y;
  uint8_t colour;
  int64_t cycles;
  // Compares all four fields, cycles included, so two equal records also agree on machine time.
  bool operator==(const Heard&) const = default;
};

class Recorder : public machine::PixelListener {
 public:
  void pixel_put(const machine::DisplayAdapter& display, int x, int y, uint8_t colour, int64_t now_cycles) override {
    // Reading the pixel back inside the callback checks the order: a display that told its
    // listeners before storing the colour would fail here.
    EXPECT_EQ(display.pixel(x, y), colour) << "told after the pixel is set";
    heard.push_back({x, y, colour, now_cycles});
  }
  std::vector<Heard> heard;
};

class PixelListenerTest : public ::testing::Test {
 protected:
  PixelListenerTest() : scope_(m_) {
    int driver = bgi::VGA, mode = bgi::VGAHI;
    bgi::initgraph(&driver, &mode, "");
    m_.display().add_pixel_listener(recorder_);
  }
  // Must stay declared before scope_, which is built from it; members are constructed in
  // declaration order.
  machine::Pc m_{machine::PcConfig{}};
  machine::Pc::Scope scope_;
  Recorder recorder_;
};

TEST_F(PixelListenerTest, PutpixelIsHeardInScreenCoordinatesAtItsTime) {
  // The viewport's corner is added to the coordinates: (5, 7) becomes (100 + 5, 200 + 7) = (105,
  // 207) on the screen.
  bgi::setviewport(100, 200, 300, 400, 1);
  const int64_t before = m_.core().now_cycles();
  bgi::putpixel(5, 7, 0x1C);   // colour 12: only the low four bits count
  ASSERT_EQ(recorder_.heard.size(), 1u);
  EXPECT_EQ(recorder_.heard[0].x, 105);
  EXPECT_EQ(recorder_.heard[0].y, 207);
  EXPECT_EQ(recorder_.heard[0].colour, 12);
  EXPECT_GT(recorder_.heard[0].cycles, before) << "the call's cost comes first";
  EXPECT_LE(recorder_.heard[0].cycles, m_.core().now_cycles());
  // Clipped away: not set, not heard.
  bgi::putpixel(250, 7, 3);
  // This lands at screen x = 99, just left of the viewport; the 250 before it lands at 350, past
  // the right edge at 300.
  bgi::putpixel(-1, 7, 3);
  EXPECT_EQ(recorder_.heard.size(), 1u);
}

TEST_F(PixelListenerTest, NothingElseThatDrawsIsHeard) {
  bgi::setcolor(15);
  bgi::moveto(0, 0);
  bgi::lineto(300, 310);
  bgi::line(0, 300, 630, 300);
  bgi::outtextxy(10, 290, "Q9ZZX");
  std::vector<uint8_t> image(bgi::imagesize(0, 226, 630, 314));
  // Rows 226 to 314 take in the line at y = 300, so the copy 30 rows higher redraws it at y = 270.
  bgi::getimage(0, 226, 630, 314, image.data());
  bgi::putimage(0, 196, image.data(), bgi::COPY_PUT);
  bgi::setviewport(0, 286, 630, 314, 1);
  bgi::clearviewport();
  EXPECT_TRUE(recorder_.heard.empty());
}

TEST_F(PixelListenerTest, ARemovedListenerHearsNoMore) {
  Recorder second;
  m_.display().add_pixel_listener(second);
  bgi::putpixel(1, 314, 0);
  m_.display().remove_pixel_listener(recorder_);
  bgi::putpixel(2, 314, 0);
  EXPECT_EQ(recorder_.heard.size(), 1u);
  EXPECT_EQ(second.heard.size(), 2u);
  // Both listeners were told of the first putpixel with the same position, colour and time.
  EXPECT_EQ(second.heard[0], recorder_.heard[0]);
}

}  // namespace
