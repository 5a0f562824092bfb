// How well the glyph matcher reads a font it has no templates of, measured
// on the tuning fonts alone: each in turn is left out, the matcher made from
// the others' templates, and the left-out font's glyphs (trimmed to their
// ink, as the reader cuts them) read at each vertical shift of a row or
// two, sharp and softened as a channel softens them. The held-out fonts are
// never read here, so that they stay a fair test of what this chooses.
// Read as the reader reads (templates and classifier), or by the templates
// or the classifier alone; with the templates of the characters mostly sent
// only; with every confusion listed.
//
//   feldhell_glyph_crossfonts [--templates-only | --classifier-only] [--sent-only] [--confusions]
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bitmap_fonts.h"
#include "glyph_template_making.h"
#include "glyph_training.h"
#include "machine/reader/glyph_classifier.h"
#include "machine/reader/glyph_matcher.h"
#include "reading_fonts.h"

namespace {

using machine::reader::FrameColumn;
using machine::reader::GlyphTemplate;
namespace r = machine::reader;

// The characters Hell traffic is mostly made of, which the figures weigh.
bool sent_character(int c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || std::strchr(".,?/-=+", c); }

bool sent_only = false;
enum class Mode { templates, classifier, both } mode = Mode::both;

}  // namespace

int main(int argc, char** argv) {
  bool confusions = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--confusions") confusions = true;
    else if (std::string(argv[i]) == "--templates-only") mode = Mode::templates;
    else if (std::string(argv[i]) == "--classifier-only") mode = Mode::classifier;
    else if (std::string(argv[i]) == "--sent-only") sent_only = true;
  }
  std::vector<bitmap_fonts::HellFont> fonts;
  for (const reading_fonts::Font& f : reading_fonts::fonts()) {
    if (f.held_out) continue;
    fonts.emplace_back();
    std::string error;
    if (!reading_fonts::load(f, fonts.back(), error)) {
      std::fprintf(stderr, "feldhell_glyph_crossfonts: %s\n", error.c_str());
      return 2;
    }
  }
  std::printf("%-10s %8s %8s\n", "left out", "sent", "all");
  int total_wrong = 0, total = 0, total_sent_wrong = 0, total_sent = 0;
  std::map<std::string, int> confused;
  for (size_t out = 0; out < fonts.size(); ++out) {
    std::vector<GlyphTemplate> templates;
    for (size_t f = 0; f < fonts.size(); ++f)
      if (f != out)
        for (const GlyphTemplate& t : glyph_template_making::templates_of(fonts[f], static_cast<int>(f)))
          if (!sent_only || sent_character(t.character)) templates.push_back(t);
    const r::ClassifierWeights weights = mode != Mode::templates ? glyph_training::train(glyph_training::samples_of(templates)) : r::ClassifierWeights{};
    const r::GlyphMatcher matcher(templates.data(), static_cast<int>(templates.size()), weights);
    const r::GlyphClassifier classifier(weights);
    int wrong = 0, count = 0, sent_wrong = 0, sent = 0;
    for (const GlyphTemplate& t : glyph_template_making::templates_of(fonts[out], static_cast<int>(out)))
      for (int shift : {-1, 0, 1})
        for (bool soft : {false, true}) {
          const std::vector<FrameColumn> frame = glyph_training::received(t, shift, soft);
          r::GlyphMatch m = matcher.match(frame.data(), t.width);
          if (mode == Mode::classifier) {
            float features[r::feature_count], lp[256];
            r::glyph_features(frame.data(), t.width, features);
            classifier.log_probabilities(features, lp);
            m.character = static_cast<char>(std::max_element(lp, lp + 256) - lp);
          }
          const bool bad = m.character != t.character;
          wrong += bad, ++count;
          if (sent_character(t.character)) {
            sent_wrong += bad, ++sent;
            if (bad) ++confused[fonts[out].name + " " + t.character + ">" + (m.character ? m.character : '_')];
          }
        }
    std::printf("%-10s %7.1f%% %7.1f%%\n", fonts[out].name.c_str(), 100.0 * sent_wrong / sent, 100.0 * wrong / count);
    total_wrong += wrong, total += count, total_sent_wrong += sent_wrong, total_sent += sent;
  }
  std::printf("%-10s %7.1f%% %7.1f%%\n", "all", 100.0 * total_sent_wrong / total_sent, 100.0 * total_wrong / total);
  if (confusions)
    for (const auto& [what, n] : confused) std::printf("  %s x%d\n", what.c_str(), n);
  return 0;
}
