/*
 * Turns a font's glyphs into templates and gathers the reader's set from many fonts. Characters go
 * one at a time through make_template, templates_of collects those that succeed, and
 * tuning_templates does this for each font in turn, dropping repeated shapes. Order matters,
 * because a template refers to its font by its position in the list of names.
 */
#include "glyph_template_making.h"

#include <algorithm>

#include "reading_fonts.h"

namespace glyph_template_making {

bool make_template(const bitmap_fonts::HellFont& font, int character, int font_index, machine::reader::GlyphTemplate& out) {
  const auto c = static_cast<unsigned char>(character);
  if (!read_character(character) || !font.has(c)) return false;
  const std::vector<uint16_t>& cols = font.glyph(c);
  // Narrows [first, last) from both ends: columns {0, 5, 7, 0} give first 1 and last 3, so width
  // 2. An all-blank glyph ends with first equal to last and is refused.
  size_t first = 0, last = cols.size();
  while (first < last && cols[first] == 0) ++first;
  while (last > first && cols[last - 1] == 0) --last;
  if (first == last || last - first > static_cast<size_t>(machine::reader::max_template_width)) return false;
  out = machine::reader::GlyphTemplate{};
  out.character = static_cast<char>(character);
  out.font = static_cast<uint8_t>(font_index);
  out.width = static_cast<uint8_t>(last - first);
  for (size_t k = first; k < last; ++k) out.columns[k - first] = cols[k];
  return true;
}

std::vector<machine::reader::GlyphTemplate> templates_of(const bitmap_fonts::HellFont& font, int font_index, bool whole_only) {
  std::vector<machine::reader::GlyphTemplate> out;
  for (int c = 33; c <= 126; ++c) {
    machine::reader::GlyphTemplate t;
    if (!(whole_only && font.clipped[c - 32]) && make_template(font, c, font_index, t)) out.push_back(t);
  }
  return out;
}

bool tuning_templates(const std::string& left_out, TemplateSet& out, std::string& error) {
  out = TemplateSet{};
  // rfind at position 0 is a prefix test; an empty string would match every name, so it is ruled
  // out first.
  const auto left = [&](const reading_fonts::Font& f) { return !left_out.empty() && f.name.rfind(left_out, 0) == 0; };
  std::vector<reading_fonts::Font> tuning;
  for (const reading_fonts::Font& f : reading_fonts::fonts())
    if (!f.held_out && !left(f)) tuning.push_back(f);
  out.fonts_in_noise = static_cast<int>(tuning.size());
  const size_t first_design = tuning.size();
  for (const reading_fonts::Font& f : reading_fonts::other_designs())
    if (!left(f)) tuning.push_back(f);
  for (size_t i = 0; i < tuning.size(); ++i) {
    bitmap_fonts::HellFont font;
    if (!reading_fonts::load(tuning[i], font, error)) return false;
    // The X fixed fonts' glyphs are sent cut off as they are; of the other
    // designs, drawn here at sizes whose tails the column cuts (a comma's
    // head is a dot), only whole ones are kept.
    for (const machine::reader::GlyphTemplate& t : templates_of(font, static_cast<int>(out.fonts.size()), i >= first_design)) {
      // Only the same shape under the same character is a repeat; the earliest font keeps it.
      const bool seen = std::any_of(out.templates.begin(), out.templates.end(), [&](const machine::reader::GlyphTemplate& other) {
        return other.character == t.character && other.width == t.width && std::equal(t.columns, t.columns + t.width, other.columns);
      });
      if (!seen) out.templates.push_back(t);
    }
    // Added even if all its shapes were repeats, so that font numbers stay equal to positions in
    // tuning.
    out.fonts.push_back(tuning[i].name);
  }
  return true;
}

}  // namespace glyph_template_making
