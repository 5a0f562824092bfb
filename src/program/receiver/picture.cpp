#include "receiver/picture.h"

#include "common/settings.h"
#include "shell/program.h"

int16_t horz = 0;
int16_t vert = 314;
int16_t i = 1;
int16_t savex = 0;
int16_t savey = 0;
bgi::palettetype newpalette = {};
bgi::palettetype oldpalette = {};
int g_driver = bgi::VGA;
int g_mode = bgi::VGAHI;

namespace {
// Screen layout of the picture: copy A of the current line in rows 301..314,
// copy B in rows 287..300 one column to the left; 628 columns to a line.
constexpr int16_t row_bottom = 314;
constexpr int16_t row_top_a = 300;        // copy A ends above this row
constexpr int16_t copy_b_offset = 14;
constexpr int16_t line_columns = 628;
constexpr int16_t scope_width = 127;      // levels in one sweep
constexpr int16_t scope_zero = 64;

void scopelines() {
  bgi::setcolor(7);
  bgi::moveto(1, scope_zero - threshold);
  bgi::lineto(127, scope_zero - threshold);
  bgi::setcolor(15);
  bgi::moveto(1, scope_zero);
  bgi::lineto(127, scope_zero);
}

// The three older lines move up 30 rows; the current line starts blank.
void scroll() {
  bgi::getimage(0, 226, 630, 314, imagestore);
  bgi::putimage(0, 196, imagestore, bgi::COPY_PUT);
  bgi::setviewport(0, 286, 630, 314, 1);
  bgi::clearviewport();
}
}  // namespace

void picture_load() {
  horz = 0;
  vert = 314;
  i = 1;
  savex = savey = 0;
  newpalette = {};
  oldpalette = {};
  g_driver = bgi::VGA;
  g_mode = bgi::VGAHI;
}

int16_t setupgraph() {
  bgi::initgraph(&g_driver, &g_mode, "");
  if (bgi::graphresult() != bgi::grOk) return 0;
  bgi::getpalette(&oldpalette);
  bgi::setallpalette(&newpalette);
  if (grey == -1) greypal();
  return -1;
}

void greypal() {
  dos::Registers regs;
  for (int16_t n = 0; n < 16; n++) {
    const uint8_t r = static_cast<uint8_t>(4 * n + 3);
    const uint8_t g = r;
    const uint8_t b = r;
    regs.x.ax = 0x1010;
    regs.x.bx = static_cast<uint16_t>(n);
    regs.h.dh = r;
    regs.h.ch = g;
    regs.h.cl = b;
    dos::int86(0x10, &regs, &regs);
    bgi::setpalette(n, n);
  }
}

void scopeframe() {
  bgi::moveto(0, 0);
  bgi::lineto(128, 0);
  bgi::lineto(128, 128);
  bgi::lineto(0, 128);
  bgi::lineto(0, 0);
  scopelines();
}

void paint(int16_t level) {
  // The trace, in the scope viewport the previous step left set.
  const int16_t y = static_cast<int16_t>(scope_zero - level);
  bgi::lineto(i, y);
  i++;
  if (i >= scope_width + 1) {
    i = 1;
    bgi::clearviewport();
    scopelines();
    bgi::moveto(1, y);
  }
  savex = static_cast<int16_t>(bgi::getx());
  savey = static_cast<int16_t>(bgi::gety());

  // Lighter for weak, darker for strong: one index per 2 units above the threshold.
  int16_t t = static_cast<int16_t>((level - threshold) / 2);
  if (t > 15) t = 15;
  if (t < 0) t = 0;
  const int colour = 15 - t;

  bgi::setviewport(0, 0, 639, 479, 1);
  bgi::putpixel(horz + 1, vert, colour);
  bgi::putpixel(horz, vert - copy_b_offset, colour);

  vert--;
  if (vert <= row_top_a) {
    vert = row_bottom;
    horz++;
    if (horz >= line_columns) {
      scroll();
      horz = 0;
    }
  }

  bgi::setviewport(1, 1, 127, 127, 1);
  bgi::moveto(savex, savey);
}
