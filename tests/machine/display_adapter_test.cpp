/*
 * Draws into a fresh adapter, renders it to a buffer of 0xRRGGBB words and compares single pixels
 * at offset y * 640 + x, the same row length in both modes. Graphics pixels are followed through
 * the palette registers and the 6-bit colour registers, text cells through their attribute and the
 * rows of the font. The rendering tests set a mode before they draw or load colours, because a
 * mode set replaces the colours loaded before it, as the last test shows.
 */
#include "machine/devices/display/display_adapter.h"

#include <gtest/gtest.h>

#include "machine/devices/display/text_font.h"
#include "machine/devices/display/font8x8.h"

namespace {

using machine::DisplayAdapter;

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
  // The first pixel of the second row was not drawn, so a wrong row length would show up here.
  EXPECT_EQ(out[640], 0x000000u);

  // A palette register change recolours the screen without touching the pixels.
  d.set_palette_register(2, 36);
  d.set_colour_register(63, machine::Rgb6{63, 0, 32});   // index 15 shows register 63
  d.render_rgb(out, w, h);
  EXPECT_EQ(out[2], 0xFF0000u);
  // The 6-bit levels are stretched to the full 8-bit range: 63 shows as 255, and 32 as 130 rather
  // than the 128 of a plain shift by two.
  EXPECT_EQ(out[639 + 479 * 640], 0xFF0082u);   // 32 on 6 bits is 0x82 on 8
  EXPECT_EQ(out[1], expected[1]);
}

TEST(DisplayRender, TextModeDrawsCellsWithForegroundAndBackground) {
  DisplayAdapter d;
  d.set_text_mode();
  struct Case {
    int column, row;
    uint8_t ch, attr;
    uint32_t fg, bg;
  };
  // The low four bits of an attribute pick the foreground and bits 4 to 6 the background: 0xC2 is
  // colour 2 on colour 4, not on colour 12.
  const Case cases[] = {
      {0, 0, 'A', 0x1E, 0xFFFF55, 0x0000AA},     // yellow on blue
      {79, 24, 'g', 0x07, 0xAAAAAA, 0x000000},   // the last cell
      {40, 12, '#', 0xC2, 0x00AA00, 0xAA0000},   // bit 7 is not part of the background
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
    // A glyph with no lit pixel would pass the comparison above on its background alone.
    EXPECT_GT(fg, 0) << c.ch;
  }
  // A blank cell of the default attribute: all black.
  for (int y = 16; y < 32; ++y)
    for (int x = 8; x < 16; ++x) EXPECT_EQ(out[y * 640 + x], 0u);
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
    // Runs from 3 to 63, so it stays within 6 bits; pixel 6 gets 4 * 6 + 3 = 27.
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
  // A space shows only its background, colour 6 here; brown instead of the grey level 27 means the
  // mode set put the colours back.
  d.set_cell(0, 0, {' ', 0x60});
  d.render_rgb(out, w, h);
  EXPECT_EQ(out[0], 0xAA5500u);
}

}  // namespace
