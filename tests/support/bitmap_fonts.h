#pragma once
// Fonts other than ours, as a Hell sender would key them: the bitmap fonts
// that Debian packages ship (the X fixed and clean fonts, Terminus), read
// with FreeType and laid onto the 14 half-pixel rows of a Hell column, one
// font pixel a column wide and one or two half-pixels high. Each character
// is its whole advance: the columns of its cell, blank ones included.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace bitmap_fonts {

inline constexpr int hell_rows = 14;

struct HellFont {
  std::string name;                              // e.g. "x-5x7", "terminus-14n", "ours"
  std::array<std::vector<uint16_t>, 95> glyphs;  // characters 32..126: column words, bit 0 the bottom row
  int pixel_rows = 1;                            // half-pixels per font pixel: 1 or 2
  std::array<bool, 95> clipped{};                // ink of the glyph lay outside the 14 rows and was cut off
  bool has(unsigned char c) const { return c >= 32 && c <= 126 && !glyphs[c - 32].empty(); }
  const std::vector<uint16_t>& glyph(unsigned char c) const { return glyphs[c - 32]; }
};

// The font in the file (PCF, gzip-compressed or not; any format FreeType
// reads as a fixed-size bitmap font). False with a reason when it cannot be
// read or its capitals and digits do not fit in 14 rows. An outline font
// (TrueType, OpenType) is rendered in black and white at the largest pixel
// size whose capitals and digits are `cap_rows` font pixels high.
bool load_font(const std::string& path, const std::string& name, HellFont& font, std::string& error, int cap_rows = 0);

// Our own font as the encoder sends it, for comparison in the same terms
// (a space is its 5 blank columns).
HellFont our_font();

// A bold font as tall as a column, made from one whose glyphs lie in rows 2
// to 11 (ours): those rows stretched over all 14, each column inked wherever
// it or the one before it is; its glyphs touch but for one blank column.
HellFont bold_filled(const HellFont& font);

// The half-pixels of a text in the font: each character's columns, bottom
// row first, 1 for ink; characters the font lacks are sent as its space.
std::vector<uint8_t> text_half_pixels(const HellFont& font, const std::string& text);

// Where the packaged fonts are.
std::string font_folder();

}  // namespace bitmap_fonts
