#include "machine/devices/display/display_adapter.h"

#include <gtest/gtest.h>

#include "machine/devices/display/text_font.h"
#include "machine/devices/display/font8x8.h"

namespace {

using machine::DisplayAdapter;

// The 16 colours of the default palette, as a VGA shows them.
constexpr uint32_t standard_colours[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                           0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                           0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

struct Screen {
  std::vector<uint32_t> pixels;
  int width = 0, height = 0;
  explicit Screen(const DisplayAdapter& d) { d.render_rgb(pixels, width, height); }
  uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Checks every pixel of a text cell against its glyph: set pixels fg, others
// bg; scan lines 13 and 14 all fg where the cursor is.
void expect_cell(const Screen& s, int column, int row, uint8_t ch, uint32_t fg, uint32_t bg, bool cursor) {
  const auto& glyph = machine::font8x8_glyph(ch);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 8; ++x) {
      const bool on = (cursor && (y == 13 || y == 14)) || (glyph[y / 2] & (0x80 >> x));
      ASSERT_EQ(s.at(column * 8 + x, row * 16 + y), on ? fg : bg)
          << "cell " << column << "," << row << " '" << ch << "' pixel " << x << "," << y
          << (cursor ? " (cursor)" : "");
    }
}

TEST(DisplayRender, GraphicsModeShowsEachIndexThroughPaletteAndColourRegisters) {
  DisplayAdapter d;
  d.set_graphics_mode();
  for (int i = 0; i < 16; ++i) d.set_pixel(i, 0, static_cast<uint8_t>(i));
  d.set_pixel(639, 479, 15);
  std::vector<uint32_t> out;
  int w = 0, h = 0;
  d.render_rgb(out, w, h);
  ASSERT_EQ(w, 640);
  ASSERT_EQ(h, 480);
  ASSERT_EQ(out.size(), 640u * 480u);
  // The default palette: the 16 familiar colours, index 6 brown.
  const uint32_t expected[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
                                 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], expected[i]) << i;
  EXPECT_EQ(out[639 + 479 * 640], 0xFFFFFFu);
  EXPECT_EQ(out[640], 0x000000u);

  // A palette register change recolours the screen without touching the pixels.
  d.set_palette_register(2, 36);
  d.set_colour_register(63, machine::Rgb6{63, 0, 32});   // index 15 shows register 63
  d.render_rgb(out, w, h);
  EXPECT_EQ(out[2], 0xFF0000u);
  EXPECT_EQ(out[639 + 479 * 640], 0xFF0082u);   // 32 on 6 bits is 0x82 on 8
  EXPECT_EQ(out[1], expected[1]);
}

TEST(DisplayRender, TextModeDrawsCellsWithForegroundAndBackground) {
  DisplayAdapter d;
  d.set_text_mode();
  d.set_cursor(60, 20);   // out of the way of the cells looked at
  struct Case {
    int column, row;
    uint8_t ch, attr;
    uint32_t fg, bg;
  };
  const Case cases[] = {
      {0, 0, 'A', 0x1E, 0xFFFF55, 0x0000AA},     // yellow on blue
      {79, 24, 'g', 0x07, 0xAAAAAA, 0x000000},   // the last cell
      {40, 12, '#', 0xC2, 0x00AA00, 0xFF5555},   // bit 7: background intensity
      {5, 3, '~', 0x70, 0x000000, 0xAAAAAA},
  };
  for (const Case& c : cases) d.set_cell(c.column, c.row, {c.ch, c.attr});
  std::vector<uint32_t> out;
  int w = 0, h = 0;
  d.render_rgb(out, w, h);
  ASSERT_EQ(w, 640);
  ASSERT_EQ(h, 400);
  ASSERT_EQ(out.size(), 640u * 400u);
  for (const Case& c : cases) {
    const auto& glyph = machine::font8x8_glyph(c.ch);
    int fg = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 8; ++x) {
        const bool on = glyph[y / 2] & (0x80 >> x);
        fg += on;
        EXPECT_EQ(out[(c.row * 16 + y) * 640 + c.column * 8 + x], on ? c.fg : c.bg)
            << c.ch << " " << x << "," << y;
      }
    EXPECT_GT(fg, 0) << c.ch;
  }
  // A blank cell of the default attribute: all black.
  for (int y = 16; y < 32; ++y)
    for (int x = 8; x < 16; ++x) EXPECT_EQ(out[y * 640 + x], 0u);
}

TEST(DisplayRender, TextModeHasSixteenForegroundAndSixteenBackgroundColours) {
  DisplayAdapter d;
  d.set_text_mode();
  d.set_cursor(79, 24);
  // Cell i: foreground i on background 15 - i, so every colour shows as both.
  for (int i = 0; i < 16; ++i) d.set_cell(i, 3, {'W', static_cast<uint8_t>(i | (15 - i) << 4)});
  // The same colours with the intensity bit (7) as the only background bit.
  d.set_cell(20, 3, {'W', 0x8F});
  d.set_cell(21, 3, {'W', 0x0F});
  const Screen s(d);
  for (int i = 0; i < 16; ++i) expect_cell(s, i, 3, 'W', standard_colours[i], standard_colours[15 - i], false);
  expect_cell(s, 20, 3, 'W', 0xFFFFFF, 0x555555, false);   // dark grey: black with intensity
  expect_cell(s, 21, 3, 'W', 0xFFFFFF, 0x000000, false);
}

TEST(DisplayRender, TextColoursGoThroughThePaletteAndColourRegisters) {
  DisplayAdapter d;
  d.set_text_mode();
  d.set_cursor(79, 24);
  d.set_cell(0, 0, {'H', 0x1E});   // yellow on blue
  d.set_cell(1, 0, {'H', 0x97});   // light grey on light blue
  d.set_palette_register(1, 0x04);                        // attribute 1 now shows EGA red
  d.set_colour_register(0x3E, machine::Rgb6{0, 63, 0});   // and EGA 62 (yellow) pure green
  d.set_colour_register(0x39, machine::Rgb6{63, 0, 63});  // EGA 57 (light blue) magenta
  Screen s(d);
  expect_cell(s, 0, 0, 'H', 0x00FF00, 0xAA0000, false);
  expect_cell(s, 1, 0, 'H', 0xAAAAAA, 0xFF00FF, false);

  // A mode set gives the standard colours back.
  d.set_text_mode();
  d.set_cursor(79, 24);
  d.set_cell(0, 0, {'H', 0x1E});
  d.set_cell(1, 0, {'H', 0x97});
  s = Screen(d);
  expect_cell(s, 0, 0, 'H', 0xFFFF55, 0x0000AA, false);
  expect_cell(s, 1, 0, 'H', 0xAAAAAA, 0x5555FF, false);
}

TEST(DisplayRender, CursorIsAnUnderlineInItsCellsForegroundColour) {
  struct Case {
    int column, row;   // asked for
    int at_column, at_row;   // where it is
    uint8_t ch, attr;
    uint32_t fg, bg;
  };
  const Case cases[] = {
      {0, 0, 0, 0, ' ', 0x07, 0xAAAAAA, 0x000000},        // power-on place, blank cell
      {19, 0, 19, 0, 'F', 0x0F, 0xFFFFFF, 0x000000},
      {0, 19, 0, 19, 'g', 0x3F, 0xFFFFFF, 0x00AAAA},      // a descender meets the underline
      {79, 24, 79, 24, '_', 0x4E, 0xFFFF55, 0xAA0000},
      {40, 12, 40, 12, ' ', 0x70, 0x000000, 0xAAAAAA},    // black on grey: a black underline
      {120, 40, 79, 24, 'x', 0x1A, 0x55FF55, 0x0000AA},   // clamped to the last cell
      {-3, -1, 0, 0, 'x', 0xC9, 0x5555FF, 0xFF5555},
  };
  for (const Case& c : cases) {
    DisplayAdapter d;
    d.set_text_mode();
    d.set_cell(c.at_column, c.at_row, {c.ch, c.attr});
    d.set_cell(c.at_column == 0 ? 1 : c.at_column - 1, c.at_row, {c.ch, c.attr});   // a neighbour alike
    const uint64_t before = d.version();
    d.set_cursor(c.column, c.row);
    EXPECT_GT(d.version(), before) << "a cursor move is a change to show";
    EXPECT_EQ(d.cursor_column(), c.at_column);
    EXPECT_EQ(d.cursor_row(), c.at_row);
    const Screen s(d);
    expect_cell(s, c.at_column, c.at_row, c.ch, c.fg, c.bg, true);
    expect_cell(s, c.at_column == 0 ? 1 : c.at_column - 1, c.at_row, c.ch, c.fg, c.bg, false);
  }

  // Moving the cursor takes the underline along; exactly one cell has it.
  DisplayAdapter d;
  d.set_text_mode();
  d.set_cursor(5, 7);
  d.set_cursor(6, 7);
  const Screen s(d);
  int underlined = 0;
  for (int row = 0; row < 25; ++row)
    for (int column = 0; column < 80; ++column)
      if (s.at(column * 8, row * 16 + 13) != 0) {
        ++underlined;
        EXPECT_EQ(column, 6);
        EXPECT_EQ(row, 7);
      }
  EXPECT_EQ(underlined, 1);
  expect_cell(s, 5, 7, ' ', 0xAAAAAA, 0x000000, false);

  // No cursor in graphics mode.
  d.set_graphics_mode();
  const Screen g(d);
  for (uint32_t p : g.pixels) ASSERT_EQ(p, 0u);
}

TEST(DisplayRender, TextFontDoublesTheRowsOfTheSmallFont) {
  for (int code : {'A', 'j', '0', '@'})
    for (int row = 0; row < 16; ++row)
      EXPECT_EQ(machine::text_font_row(static_cast<uint8_t>(code), row),
                machine::font8x8_glyph(static_cast<uint8_t>(code))[row / 2]);
}

TEST(DisplayRender, ModeSetUndoesGreyColourRegisters) {
  DisplayAdapter d;
  d.set_graphics_mode();
  for (int i = 0; i < 16; ++i) {
    const uint8_t v = static_cast<uint8_t>(4 * i + 3);
    d.set_colour_register(i, {v, v, v});
    d.set_palette_register(i, static_cast<uint8_t>(i));
  }
  d.set_pixel(0, 0, 6);
  std::vector<uint32_t> out;
  int w = 0, h = 0;
  d.render_rgb(out, w, h);
  EXPECT_EQ(out[0], 0x6D6D6Du);   // 27 on 6 bits
  d.set_text_mode();
  d.set_cell(0, 0, {' ', 0x60});
  d.render_rgb(out, w, h);
  EXPECT_EQ(out[0], 0xAA5500u);
}

}  // namespace
