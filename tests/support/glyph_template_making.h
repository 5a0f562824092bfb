#pragma once
// The reader's glyph templates as they are made from a font: each character
// it reads, trimmed to its ink columns. Shared by the tool that writes the
// shipped templates and the tools and tests that make templates of their own.
#include <string>
#include <vector>

#include "bitmap_fonts.h"
#include "machine/reader/glyph_templates.h"

namespace glyph_template_making {

// The characters read: all but the lower-case letters, which Hell text sends
// as capitals (our font has the capitals' shapes there).
inline bool read_character(int c) { return c >= 33 && c <= 126 && !(c >= 'a' && c <= 'z'); }

// The font's glyph for the character trimmed to its ink columns; false when
// it has none, or none that fits a template.
bool make_template(const bitmap_fonts::HellFont& font, int character, int font_index, machine::reader::GlyphTemplate& out);

// Every character the font has, as templates of font `font_index`; only
// those the 14 rows did not cut off when `whole_only`.
std::vector<machine::reader::GlyphTemplate> templates_of(const bitmap_fonts::HellFont& font, int font_index, bool whole_only = false);

// The templates the reader ships: those of every tuning font (reading_fonts.h)
// in turn, ours and the X fixed fonts first, then the other designs, each
// shape a character already has left out.
struct TemplateSet {
  std::vector<std::string> fonts;
  int fonts_in_noise = 0;   // the first fonts, tried in noise too
  std::vector<machine::reader::GlyphTemplate> templates;
};
// Fonts whose names begin with `left_out` (when given) are left out; false
// with a reason when a font cannot be read.
bool tuning_templates(const std::string& left_out, TemplateSet& out, std::string& error);

}  // namespace glyph_template_making
