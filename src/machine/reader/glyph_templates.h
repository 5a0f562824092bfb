#pragma once
// The glyphs the reader knows: the characters of several fonts as a Hell
// sender keys them, each trimmed to its ink columns. Made by feldhell_glyph_templates
// (tests/tools/glyph_templates.cpp) from our own font, the X fixed fonts and
// outline fonts of other designs drawn in black and white.
#include <cstdint>

namespace machine::reader {

inline constexpr int max_template_width = 12;

struct GlyphTemplate {
  char character = 0;
  uint8_t font = 0;     // its index in glyph_template_fonts
  uint8_t width = 0;    // ink columns, first to last
  uint16_t columns[max_template_width] = {};   // bit i: the sender's row i is ink
};

extern const GlyphTemplate glyph_templates[];
extern const int glyph_template_count;
extern const char* const glyph_template_fonts[];
extern const int glyph_template_font_count;
// The fonts tried in noise as well: the first this many (the rest, other
// designs, on quiet bands only).
extern const int glyph_template_fonts_in_noise;

}  // namespace machine::reader
