#include "glyph_template_making.h"

namespace glyph_template_making {

bool make_template(const bitmap_fonts::HellFont& font, int character, int font_index, machine::reader::GlyphTemplate& out) {
  const auto c = static_cast<unsigned char>(character);
  if (!read_character(character) || !font.has(c)) return false;
  const std::vector<uint16_t>& cols = font.glyph(c);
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

std::vector<machine::reader::GlyphTemplate> templates_of(const bitmap_fonts::HellFont& font, int font_index) {
  std::vector<machine::reader::GlyphTemplate> out;
  for (int c = 33; c <= 126; ++c) {
    machine::reader::GlyphTemplate t;
    if (make_template(font, c, font_index, t)) out.push_back(t);
  }
  return out;
}

}  // namespace glyph_template_making
