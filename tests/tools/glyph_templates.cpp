// Makes the reader's glyph templates (src/machine/reader/glyph_template_data.cpp)
// from the fonts it is tuned on: each glyph trimmed to its ink columns; or,
// given "classifier", the glyph classifier's weights trained on the
// templates as shipped (src/machine/reader/glyph_classifier_data.cpp).
//   feldhell_glyph_templates > src/machine/reader/glyph_template_data.cpp
//   feldhell_glyph_templates classifier > src/machine/reader/glyph_classifier_data.cpp
// Given --leave-out NAME, the fonts whose names begin so are left out (to
// measure, on the corpus, how the reader does on a tuning design it has no
// templates of).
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
  glyph_template_making::TemplateSet set;
  std::string error;
  if (!glyph_template_making::tuning_templates(left_out, set, error)) {
    std::fprintf(stderr, "feldhell_glyph_templates: %s\n", error.c_str());
    return 2;
  }
  const std::vector<std::string>& names = set.fonts;
  std::printf("// Made by feldhell_glyph_templates (tests/tools/glyph_templates.cpp); do not edit.\n");
  std::printf("// The glyph shapes are our own font's, those of the X fixed fonts (public domain) and,\n");
  std::printf("// rendered in black and white, of DejaVu (Bitstream Vera licence; DejaVu's changes public\n");
  std::printf("// domain) and Noto Mono (SIL Open Font License 1.1).\n");
  std::printf("#include \"machine/reader/glyph_templates.h\"\n\nnamespace machine::reader {\n\n");
  std::printf("const char* const glyph_template_fonts[] = {");
  for (size_t i = 0; i < names.size(); ++i) std::printf("%s\"%s\"", i ? ", " : "", names[i].c_str());
  std::printf("};\nconst int glyph_template_font_count = %zu;\nconst int glyph_template_fonts_in_noise = %zu;\n\n", names.size(), static_cast<size_t>(set.fonts_in_noise));
  std::printf("const GlyphTemplate glyph_templates[] = {\n");
  for (const auto& t : set.templates) {
    const char* quote = t.character == '\'' || t.character == '\\' ? "\\" : "";
    std::printf("    {'%s%c', %d, %d, {", quote, t.character, t.font, t.width);
    for (int k = 0; k < t.width; ++k) std::printf("%s0x%04X", k ? ", " : "", t.columns[k]);
    std::printf("}},\n");
  }
  std::printf("};\nconst int glyph_template_count = %zu;\n\n}  // namespace machine::reader\n", set.templates.size());
  return 0;
}
