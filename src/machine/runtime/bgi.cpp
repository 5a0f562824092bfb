#include "machine/runtime/bgi.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "machine/pc.h"
#include "machine/devices/display/display_adapter.h"
#include "machine/devices/display/font8x8.h"
#include "machine/services/graphics.h"

namespace bgi {

using machine::DisplayAdapter;
using machine::Graphics;
using machine::Pc;

namespace {

constexpr int grError = -11;
constexpr int screen_width = DisplayAdapter::gfx_width;
constexpr int screen_height = DisplayAdapter::gfx_height;
// Image header: width and height as little-endian 16-bit words, then the rows,
// two pixels a byte (high nibble first), each row padded to a whole byte.
constexpr unsigned image_header_bytes = 4;

// Every call is a run-time call: it costs time and is a safe point.
Graphics& enter() {
  Pc& pc = Pc::current();
  pc.core().advance(machine::runtime_call_cycles);
  return pc.graphics();
}

// The screen rectangle that drawing may touch: the viewport when clipping is
// on, else the whole screen.
struct Clip {
  int left, top, right, bottom;
};

Clip clip_of(const Graphics& g) {
  if (g.view_clip) return {g.view_left, g.view_top, g.view_right, g.view_bottom};
  return {0, 0, screen_width - 1, screen_height - 1};
}

// One pixel in screen coordinates, if it lies in the clip rectangle.
inline void plot(DisplayAdapter& d, const Clip& c, int x, int y, uint8_t colour) {
  if (x < c.left || x > c.right || y < c.top || y > c.bottom) return;
  d.set_pixel(x, y, colour);
}

int64_t floor_div(int64_t a, int64_t b) {   // b > 0
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// The steps k_from..k_to of a line (from (a1, b1), major steps along a,
// minor along b, in directions sa and sb) that lie inside the bounds; false
// when none does.
bool visible_steps(int a1, int b1, int sa, int sb, int64_t major, int64_t minor, int a_lo, int a_hi, int b_lo,
                   int b_hi, int64_t& k_from, int64_t& k_to) {
  // Steps whose a lies inside [a_lo, a_hi].
  if (sa > 0) {
    k_from = std::max<int64_t>(k_from, int64_t{a_lo} - a1);
    k_to = std::min<int64_t>(k_to, int64_t{a_hi} - a1);
  } else {
    k_from = std::max<int64_t>(k_from, int64_t{a1} - a_hi);
    k_to = std::min<int64_t>(k_to, int64_t{a1} - a_lo);
  }
  // The offset m along b at step k is floor((2 k minor + major) / (2 major)); it
  // must lie in [m_lo, m_hi] for b to lie inside [b_lo, b_hi].
  const int64_t m_lo = sb > 0 ? int64_t{b_lo} - b1 : int64_t{b1} - b_hi;
  const int64_t m_hi = sb > 0 ? int64_t{b_hi} - b1 : int64_t{b1} - b_lo;
  if (minor == 0) {
    if (m_lo > 0 || m_hi < 0) return false;
  } else {
    k_from = std::max(k_from, -floor_div(-(2 * major * m_lo - major), 2 * minor));
    k_to = std::min(k_to, floor_div(2 * major * (m_hi + 1) - major - 1, 2 * minor));
  }
  return k_from <= k_to;
}

// A line from (x1,y1) to (x2,y2) in screen coordinates, both ends drawn, one
// pixel per step along the longer axis: step k sits at k on that axis and at
// k * minor / major, rounded half up, on the other. Only the steps inside the
// clip rectangle are visited, so a line far out of the window costs nothing.
void draw_line(Graphics& g, int x1, int y1, int x2, int y2) {
  if (!g.open) return;
  DisplayAdapter& d = g.display();
  const Clip c = clip_of(g);
  const uint8_t colour = static_cast<uint8_t>(g.colour);
  const bool x_major = std::abs(x2 - x1) >= std::abs(y2 - y1);
  // a: the longer axis, b: the other; lo/hi: the clip bounds on each.
  const int a1 = x_major ? x1 : y1, a2 = x_major ? x2 : y2;
  const int b1 = x_major ? y1 : x1, b2 = x_major ? y2 : x2;
  const int a_lo = x_major ? c.left : c.top, a_hi = x_major ? c.right : c.bottom;
  const int b_lo = x_major ? c.top : c.left, b_hi = x_major ? c.bottom : c.right;
  const int64_t major = std::abs(a2 - a1), minor = std::abs(b2 - b1);
  const int sa = a2 >= a1 ? 1 : -1, sb = b2 >= b1 ? 1 : -1;

  // A line wholly inside the clip is drawn whole; another only where it is visible.
  int64_t k_from = 0, k_to = major;
  const bool inside = std::min(a1, a2) >= a_lo && std::max(a1, a2) <= a_hi && std::min(b1, b2) >= b_lo &&
                      std::max(b1, b2) <= b_hi;
  if (!inside && !visible_steps(a1, b1, sa, sb, major, minor, a_lo, a_hi, b_lo, b_hi, k_from, k_to)) return;

  // Walk the visible steps, keeping the numerator's quotient and remainder
  // (a line wholly inside starts at its first step: quotient 0, remainder major).
  const int64_t den = 2 * std::max<int64_t>(major, 1);
  int64_t m = 0, rem = major;
  if (k_from > 0) {
    const int64_t num = 2 * k_from * minor + major;
    m = num / den;
    rem = num % den;
  }
  // Every visited step lies in the clip rectangle; the screen changes once per line.
  const int ax0 = a1 + sa * static_cast<int>(k_from), ax1 = a1 + sa * static_cast<int>(k_to);
  const int bx0 = b1, bx1 = b1 + sb * static_cast<int>(minor);
  const int x_lo = x_major ? std::min(ax0, ax1) : std::min(bx0, bx1), x_hi = x_major ? std::max(ax0, ax1) : std::max(bx0, bx1);
  const int y_lo = x_major ? std::min(bx0, bx1) : std::min(ax0, ax1), y_hi = x_major ? std::max(bx0, bx1) : std::max(ax0, ax1);
  uint8_t* fb = d.framebuffer_for_writing(x_lo, y_lo, x_hi, y_hi).data();
  const uint8_t ink = colour & 0x0F;
  // One step along a, and at most one along b (2 minor <= 2 major = den).
  const int a_step = sa * (x_major ? 1 : screen_width), b_step = sb * (x_major ? screen_width : 1);
  const int b_first = b1 + sb * static_cast<int>(m);
  int at = x_major ? b_first * screen_width + ax0 : ax0 * screen_width + b_first;
  for (int64_t k = k_from; k <= k_to; ++k) {
    fb[at] = ink;
    at += a_step;
    rem += 2 * minor;
    if (rem >= den) {
      rem -= den;
      at += b_step;
    }
  }
}

}  // namespace

void initgraph(int* driver, int* mode, const char* driver_path) {
  Graphics& g = enter();
  int drv = driver ? *driver : VGA;
  int md = mode ? *mode : VGAHI;
  if (drv == 0) {   // DETECT: the adapter is a VGA, its best mode is VGAHI
    drv = VGA;
    md = VGAHI;
    if (driver) *driver = drv;
    if (mode) *mode = md;
  }
  if (drv != VGA) {
    g.last_error = grNotDetected;
    return;
  }
  // The driver file is loaded from driver_path (empty: the current directory).
  if (!Pc::current().config().vga_driver_present) {
    g.last_error = grFileNotFound;
    return;
  }
  if (md != VGAHI) {
    g.last_error = grInvalidMode;
    return;
  }
  Pc::current().console().text_screen_left();
  g.display().set_graphics_mode();
  g.open = true;
  g.view_left = g.view_top = 0;
  g.view_right = screen_width - 1;
  g.view_bottom = screen_height - 1;
  g.view_clip = true;
  g.pen_x = g.pen_y = 0;
  g.colour = MAXCOLORS;
  g.last_error = grOk;
}

int graphresult() {
  Graphics& g = enter();
  const int result = g.last_error;
  g.last_error = grOk;
  return result;
}

void closegraph() {
  Graphics& g = enter();
  if (!g.open) return;
  g.display().set_text_mode();
  g.open = false;
}

void getpalette(palettetype* palette) {
  Graphics& g = enter();
  palette->size = MAXCOLORS + 1;
  for (int i = 0; i <= MAXCOLORS; ++i)
    palette->colors[i] = static_cast<signed char>(g.display().palette_register(i));
}

void setallpalette(const palettetype* palette) {
  Graphics& g = enter();
  const int n = std::min<int>(palette->size, MAXCOLORS + 1);
  for (int i = 0; i < n; ++i) {
    const signed char value = palette->colors[i];
    if (value == -1) continue;   // -1 leaves the entry as it is
    g.display().set_palette_register(i, static_cast<uint8_t>(value) & 0x3F);
  }
}

void setpalette(int colour_index, int ega_value) {
  Graphics& g = enter();
  if (colour_index < 0 || colour_index > MAXCOLORS) {
    g.last_error = grError;
    return;
  }
  g.display().set_palette_register(colour_index, static_cast<uint8_t>(ega_value & 0x3F));
}

void setviewport(int left, int top, int right, int bottom, int clip) {
  Graphics& g = enter();
  // A rectangle whose origin is off the screen, or that is upside down, is
  // refused and the viewport stays; one that runs past the right or bottom edge
  // is cut there (its origin, and so its coordinates, are unaffected).
  if (left < 0 || top < 0 || left >= screen_width || top >= screen_height || left > right || top > bottom) {
    g.last_error = grError;
    return;
  }
  right = std::min(right, screen_width - 1);
  bottom = std::min(bottom, screen_height - 1);
  g.view_left = left;
  g.view_top = top;
  g.view_right = right;
  g.view_bottom = bottom;
  g.view_clip = clip != 0;
  g.pen_x = g.pen_y = 0;
}

void clearviewport() {
  Graphics& g = enter();
  g.pen_x = g.pen_y = 0;
  if (!g.open) return;
  std::vector<uint8_t>& fb = g.display().framebuffer_for_writing(g.view_left, g.view_top, g.view_right, g.view_bottom);
  const int width = g.view_right - g.view_left + 1;
  for (int y = g.view_top; y <= g.view_bottom; ++y)
    std::memset(fb.data() + y * screen_width + g.view_left, 0, static_cast<size_t>(width));
}

void setcolor(int colour) {
  Graphics& g = enter();
  g.colour = colour & MAXCOLORS;
}

int getcolor() { return enter().colour; }

void moveto(int x, int y) {
  Graphics& g = enter();
  g.pen_x = x;
  g.pen_y = y;
}

void lineto(int x, int y) {
  Graphics& g = enter();
  draw_line(g, g.view_left + g.pen_x, g.view_top + g.pen_y, g.view_left + x, g.view_top + y);
  g.pen_x = x;
  g.pen_y = y;
}

void line(int x1, int y1, int x2, int y2) {
  Graphics& g = enter();
  draw_line(g, g.view_left + x1, g.view_top + y1, g.view_left + x2, g.view_top + y2);
}

int getx() { return enter().pen_x; }
int gety() { return enter().pen_y; }

// The one drawing call that tells the display's pixel listeners.
void putpixel(int x, int y, int colour) {
  Graphics& g = enter();
  if (!g.open) return;
  const Clip c = clip_of(g);
  const int sx = g.view_left + x, sy = g.view_top + y;
  if (sx < c.left || sx > c.right || sy < c.top || sy > c.bottom) return;
  g.display().put_pixel(sx, sy, static_cast<uint8_t>(colour & MAXCOLORS), Pc::current().core().now_cycles());
}

int getpixel(int x, int y) {
  Graphics& g = enter();
  const int sx = g.view_left + x, sy = g.view_top + y;
  if (!g.open || sx < 0 || sx >= screen_width || sy < 0 || sy >= screen_height) return 0;
  return g.display().pixel(sx, sy);
}

unsigned imagesize(int left, int top, int right, int bottom) {
  Graphics& g = enter();
  const long width = std::abs(right - left) + 1L, height = std::abs(bottom - top) + 1L;
  const long bytes = image_header_bytes + (width + 1) / 2 * height;
  if (bytes > 0xFFFF) {   // an image must fit one 64 KB segment
    g.last_error = grError;
    return 0xFFFF;
  }
  return static_cast<unsigned>(bytes);
}

void getimage(int left, int top, int right, int bottom, void* bitmap) {
  Graphics& g = enter();
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  const int width = right - left + 1, height = bottom - top + 1;
  if (image_header_bytes + static_cast<long>((width + 1) / 2) * height > 0xFFFF) {
    g.last_error = grError;
    return;
  }
  uint8_t* out = static_cast<uint8_t*>(bitmap);
  out[0] = static_cast<uint8_t>(width), out[1] = static_cast<uint8_t>(width >> 8);
  out[2] = static_cast<uint8_t>(height), out[3] = static_cast<uint8_t>(height >> 8);
  out += image_header_bytes;
  const DisplayAdapter& d = g.display();
  const int row_bytes = (width + 1) / 2;
  std::memset(out, 0, static_cast<size_t>(row_bytes) * height);
  if (!g.open) return;
  for (int row = 0; row < height; ++row) {
    const int sy = g.view_top + top + row;
    uint8_t* dst = out + row * row_bytes;
    if (sy < 0 || sy >= screen_height) continue;   // off the screen reads as 0
    const uint8_t* src = d.framebuffer().data() + sy * screen_width;
    for (int col = 0; col < width; ++col) {
      const int sx = g.view_left + left + col;
      if (sx < 0 || sx >= screen_width) continue;
      dst[col >> 1] |= static_cast<uint8_t>(src[sx] << ((col & 1) ? 0 : 4));
    }
  }
}

void putimage(int left, int top, const void* bitmap, int op) {
  Graphics& g = enter();
  if (!g.open) return;
  const uint8_t* in = static_cast<const uint8_t*>(bitmap);
  const int width = in[0] | (in[1] << 8), height = in[2] | (in[3] << 8);
  in += image_header_bytes;
  const int row_bytes = (width + 1) / 2;
  const Clip c = clip_of(g);
  const int x0 = g.view_left + left, y0 = g.view_top + top;
  // The part of the image inside the clip rectangle.
  const int col_from = std::max(0, c.left - x0), col_to = std::min(width - 1, c.right - x0);
  const int row_from = std::max(0, c.top - y0), row_to = std::min(height - 1, c.bottom - y0);
  if (col_from > col_to || row_from > row_to) return;
  uint8_t* fb =
      g.display().framebuffer_for_writing(x0 + col_from, y0 + row_from, x0 + col_to, y0 + row_to).data();
  for (int row = row_from; row <= row_to; ++row) {
    const uint8_t* src = in + row * row_bytes;
    uint8_t* dst = fb + (y0 + row) * screen_width + x0;
    for (int col = col_from; col <= col_to; ++col) {
      const uint8_t p = (src[col >> 1] >> ((col & 1) ? 0 : 4)) & 0x0F;
      switch (op) {
        case XOR_PUT: dst[col] ^= p; break;
        case OR_PUT: dst[col] |= p; break;
        case AND_PUT: dst[col] &= p; break;
        case NOT_PUT: dst[col] = static_cast<uint8_t>(~p & 0x0F); break;
        default: dst[col] = p; break;
      }
    }
  }
}

void outtextxy(int x, int y, const char* text) {
  Graphics& g = enter();
  if (!g.open || text == nullptr) return;
  DisplayAdapter& d = g.display();
  const Clip c = clip_of(g);
  const uint8_t colour = static_cast<uint8_t>(g.colour);
  int cx = g.view_left + x;
  const int cy = g.view_top + y;
  if (cy > c.bottom || cy + 7 < c.top) return;
  for (const char* p = text; *p; ++p, cx += 8) {
    if (cx > c.right) break;
    if (cx + 7 < c.left) continue;
    const machine::Glyph8x8& glyph = machine::font8x8_glyph(static_cast<uint8_t>(*p));
    for (int row = 0; row < 8; ++row) {
      const uint8_t bits = glyph[row];
      if (bits == 0) continue;
      for (int col = 0; col < 8; ++col)
        if (bits & (0x80 >> col)) plot(d, c, cx + col, cy + row, colour);
    }
  }
}

}  // namespace bgi
