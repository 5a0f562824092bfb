// Makes the reader's glyph templates (src/machine/reader/glyph_template_data.cpp)
// from the fonts it is tuned on: each glyph trimmed to its ink columns; or,
// given "classifier", the glyph classifier's weights trained on the
// templates as shipped (src/machine/reader/glyph_classifier_data.cpp).
//   feldhell_glyph_templates > src/machine/reader/glyph_template_data.cpp
//   feldhell_glyph_templates classifier > src/machine/reader/glyph_classifier_data.cpp
// Given --leave-out NAME, the fonts whose names begin so are left out (to
// measure, on the corpus, how the reader does on a tuning design it has no
// templates of).
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bitmap_fonts.h"
#include "glyph_template_making.h"
#include "glyph_training.h"
#include "machine/reader/glyph_templates.h"
#include "machine/reader/reading_frame.h"
#include "reading_fonts.h"

namespace {

int write_classifier() {
  const std::vector<machine::reader::GlyphTemplate> shipped(machine::reader::glyph_templates,
                                                            machine::reader::glyph_templates + machine::reader::glyph_template_count);
  const machine::reader::ClassifierWeights model = glyph_training::train(glyph_training::samples_of(shipped));
  std::printf("// Made by feldhell_glyph_templates classifier (tests/tools/glyph_templates.cpp); do not edit.\n");
  std::printf("// Trained on the glyph templates (glyph_template_data.cpp) alone.\n");
  std::printf("#include \"machine/reader/glyph_classifier.h\"\n\nnamespace machine::reader {\n\n");
  std::printf("const ClassifierWeights& shipped_classifier() {\n  static const ClassifierWeights weights{\n      \"");
  for (char c : model.characters) std::printf("%s%c", c == '"' || c == '\\' ? "\\" : "", c);
  std::printf("\",\n      {\n");
  const size_t n = static_cast<size_t>(machine::reader::feature_count);
  for (size_t k = 0; k < model.characters.size(); ++k) {
    std::printf("          // '%c'\n", model.characters[k]);
    for (size_t f = 0; f < n; ++f) std::printf("%s%.6ff,%s", f % 8 == 0 ? "          " : " ", model.weights[k * n + f], f % 8 == 7 || f + 1 == n ? "\n" : "");
  }
  std::printf("      }};\n  return weights;\n}\n\n}  // namespace machine::reader\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "classifier") return write_classifier();
  const std::string left_out = argc > 2 && std::string(argv[1]) == "--leave-out" ? argv[2] : "";
  std::vector<std::string> names;
  std::vector<machine::reader::GlyphTemplate> templates;
  std::vector<reading_fonts::Font> tuning;
  for (const reading_fonts::Font& f : reading_fonts::fonts())
    if (!f.held_out) tuning.push_back(f);
  size_t fonts_in_noise = tuning.size();   // the X fixed fonts and ours; the other designs after them
  for (const reading_fonts::Font& f : reading_fonts::other_designs()) tuning.push_back(f);
  if (!left_out.empty()) {
    const auto left = [&](const reading_fonts::Font& f) { return f.name.rfind(left_out, 0) == 0; };
    fonts_in_noise -= static_cast<size_t>(std::count_if(tuning.begin(), tuning.begin() + static_cast<std::ptrdiff_t>(fonts_in_noise), left));
    tuning.erase(std::remove_if(tuning.begin(), tuning.end(), left), tuning.end());
  }
  for (const reading_fonts::Font& f : tuning) {
    bitmap_fonts::HellFont font;
    std::string error;
    if (!reading_fonts::load(f, font, error)) {
      std::fprintf(stderr, "feldhell_glyph_templates: %s\n", error.c_str());
      return 2;
    }
    for (const machine::reader::GlyphTemplate& t : glyph_template_making::templates_of(font, static_cast<int>(names.size()))) {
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
  std::printf("// The glyph shapes are our own font's, those of the X fixed fonts (public domain) and,\n");
  std::printf("// rendered in black and white, of DejaVu (Bitstream Vera licence; DejaVu's changes public\n");
  std::printf("// domain) and Noto Mono (SIL Open Font License 1.1).\n");
  std::printf("#include \"machine/reader/glyph_templates.h\"\n\nnamespace machine::reader {\n\n");
  std::printf("const char* const glyph_template_fonts[] = {");
  for (size_t i = 0; i < names.size(); ++i) std::printf("%s\"%s\"", i ? ", " : "", names[i].c_str());
  std::printf("};\nconst int glyph_template_font_count = %zu;\nconst int glyph_template_fonts_in_noise = %zu;\n\n", names.size(), fonts_in_noise);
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
