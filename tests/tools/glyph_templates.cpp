// Makes the reader's glyph templates (src/machine/reader/glyph_template_data.cpp)
// from the fonts it is tuned on: each glyph trimmed to its ink columns.
//   feldhell_glyph_templates > src/machine/reader/glyph_template_data.cpp
#include <cstdio>
#include <string>
#include <vector>

#include "bitmap_fonts.h"
#include "machine/reader/glyph_templates.h"
#include "machine/reader/reading_frame.h"
#include "reading_fonts.h"

namespace {


// The characters read: all but the lower-case letters, which Hell text sends
// as capitals (our font has the capitals' shapes there).
bool read_character(int c) { return c >= 33 && c <= 126 && !(c >= 'a' && c <= 'z'); }

}  // namespace

int main() {
  std::vector<std::string> names;
  std::vector<machine::reader::GlyphTemplate> templates;
  for (const reading_fonts::Font& f : reading_fonts::fonts()) {
    if (f.held_out) continue;
    bitmap_fonts::HellFont font;
    std::string error;
    if (!reading_fonts::load(f, font, error)) {
      std::fprintf(stderr, "feldhell_glyph_templates: %s\n", error.c_str());
      return 2;
    }
    for (int c = 33; c <= 126; ++c) {
      if (!read_character(c) || !font.has(static_cast<unsigned char>(c))) continue;
      const std::vector<uint16_t>& cols = font.glyph(static_cast<unsigned char>(c));
      size_t first = 0, last = cols.size();
      while (first < last && cols[first] == 0) ++first;
      while (last > first && cols[last - 1] == 0) --last;
      if (first == last || last - first > static_cast<size_t>(machine::reader::max_template_width)) continue;
      machine::reader::GlyphTemplate t;
      t.character = static_cast<char>(c);
      t.font = static_cast<uint8_t>(names.size());
      t.width = static_cast<uint8_t>(last - first);
      for (size_t k = first; k < last; ++k) t.columns[k - first] = cols[k];
      bool seen = false;
      for (const auto& other : templates) {
        bool same = other.character == t.character && other.width == t.width;
        for (int k = 0; same && k < t.width; ++k) same = other.columns[k] == t.columns[k];
        seen = seen || same;
      }
      if (!seen) templates.push_back(t);
    }
    names.push_back(f.name);
  }
  std::printf("// Made by feldhell_glyph_templates (tests/tools/glyph_templates.cpp); do not edit.\n");
  std::printf("// The glyph shapes are our own font's and those of the X fixed fonts (public domain).\n");
  std::printf("#include \"machine/reader/glyph_templates.h\"\n\nnamespace machine::reader {\n\n");
  std::printf("const char* const glyph_template_fonts[] = {");
  for (size_t i = 0; i < names.size(); ++i) std::printf("%s\"%s\"", i ? ", " : "", names[i].c_str());
  std::printf("};\nconst int glyph_template_font_count = %zu;\n\n", names.size());
  std::printf("const GlyphTemplate glyph_templates[] = {\n");
  for (const auto& t : templates) {
    const char* quote = t.character == '\'' || t.character == '\\' ? "\\" : "";
    std::printf("    {'%s%c', %d, %d, {", quote, t.character, t.font, t.width);
    for (int k = 0; k < t.width; ++k) std::printf("%s0x%04X", k ? ", " : "", t.columns[k]);
    std::printf("}},\n");
  }
  std::printf("};\nconst int glyph_template_count = %zu;\n\n}  // namespace machine::reader\n", templates.size());
  return 0;
}
