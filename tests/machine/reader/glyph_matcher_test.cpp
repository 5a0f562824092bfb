// The glyph matcher on glyphs as the reader cuts them out: a font it was
// given no templates of, its templates and classifier made from the other
// tuning fonts as the shipped ones are made, reads the characters that its
// templates alone take for their look-alikes; and the shipped templates
// and classifier read the glyphs of every font they were made from.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "glyph_template_making.h"
#include "glyph_training.h"
#include "machine/reader/glyph_matcher.h"
#include "reading_fonts.h"

namespace {

namespace r = machine::reader;

struct Fonts {
  std::vector<bitmap_fonts::HellFont> tuning;
  Fonts() {
    for (const reading_fonts::Font& f : reading_fonts::fonts()) {
      if (f.held_out) continue;
      tuning.emplace_back();
      std::string error;
      if (!reading_fonts::load(f, tuning.back(), error)) ADD_FAILURE() << error;
    }
  }
  const bitmap_fonts::HellFont& named(const std::string& name) const {
    for (const auto& f : tuning)
      if (f.name == name) return f;
    ADD_FAILURE() << name;
    return tuning.front();
  }
};

// What the matcher reads of the font's glyph for `character`, a row up or
// down or in place, sharp or softened.
std::string readings(const r::GlyphMatcher& matcher, const bitmap_fonts::HellFont& font, char character,
                     r::GlyphMatcher::Choice choice = r::GlyphMatcher::Choice::by_classifier) {
  r::GlyphTemplate glyph;
  if (!glyph_template_making::make_template(font, character, 0, glyph)) return "none";
  std::string read;
  for (int shift : {-1, 0, 1})
    for (bool soft : {false, true}) {
      const std::vector<r::FrameColumn> frame = glyph_training::received(glyph, shift, soft);
      const char c = matcher.match(frame.data(), glyph.width, r::GlyphMatcher::width_reach, choice).character;
      read += c ? c : '_';
    }
  return read;
}

// Whether the font's glyph for `character` is, trimmed to its ink, another read character's too.
bool one_shape_with_another(const bitmap_fonts::HellFont& font, char character) {
  r::GlyphTemplate glyph, other;
  if (!glyph_template_making::make_template(font, character, 0, glyph)) return false;
  for (int c = 33; c <= 126; ++c)
    if (c != character && glyph_template_making::make_template(font, c, 0, other) && other.width == glyph.width &&
        std::equal(glyph.columns, glyph.columns + glyph.width, other.columns))
      return true;
  return false;
}

TEST(GlyphMatcher, TellsLookAlikesApartInAFontLeftOutOfItsTemplates) {
  const Fonts fonts;
  // The font left out (with its bold, the same design), and characters its
  // nearest templates of the other fonts take for others (W for H, X for H
  // or M). One font only: training the classifier takes seconds.
  const struct {
    std::string font, bold, look_alikes;
  } cases[] = {{"x-7x13", "x-7x13B", "WX"}};
  for (const auto& [left_out, bold, look_alikes] : cases) {
  SCOPED_TRACE(left_out);
  std::vector<r::GlyphTemplate> templates;
  for (size_t f = 0; f < fonts.tuning.size(); ++f)
    if (fonts.tuning[f].name != left_out && fonts.tuning[f].name != bold)
      for (const r::GlyphTemplate& t : glyph_template_making::templates_of(fonts.tuning[f], static_cast<int>(f))) templates.push_back(t);
  const r::GlyphMatcher shapes_only(templates.data(), static_cast<int>(templates.size()), r::ClassifierWeights{});
  const r::GlyphMatcher matcher(templates.data(), static_cast<int>(templates.size()),
                                glyph_training::train(glyph_training::samples_of(templates)));
  const bitmap_fonts::HellFont& font = fonts.named(left_out);
  for (char c : look_alikes) {
    SCOPED_TRACE(std::string(1, c));
    const std::string all_right(6, c);
    // The templates alone misread it somewhere: it is a case that counts.
    EXPECT_NE(readings(shapes_only, font, c), all_right);
    EXPECT_EQ(readings(matcher, font, c), all_right);
    // Asked for the templates' choice, the classifier's matcher reads as the templates alone do.
    EXPECT_EQ(readings(matcher, font, c, r::GlyphMatcher::Choice::by_templates), readings(shapes_only, font, c));
  }
  // Whoever chooses the character, the cost and the runner-up's lead are the
  // best template's (the segmentation weighs them).
  r::GlyphTemplate glyph;
  ASSERT_TRUE(glyph_template_making::make_template(font, 'X', 0, glyph));
  const std::vector<r::FrameColumn> frame = glyph_training::received(glyph, 0, true);
  const r::GlyphMatch by_templates = matcher.match(frame.data(), glyph.width, r::GlyphMatcher::width_reach, r::GlyphMatcher::Choice::by_templates);
  const r::GlyphMatch classified = matcher.match(frame.data(), glyph.width);
  EXPECT_NE(by_templates.character, classified.character);
  EXPECT_EQ(by_templates.cost, classified.cost);
  EXPECT_EQ(by_templates.lead, classified.lead);
  EXPECT_GE(by_templates.lead, 0);
  EXPECT_LT(by_templates.lead, 1e30f);
  }
}

TEST(GlyphMatcher, ReadsTheGlyphsOfTheFontsItsTemplatesWereMadeFrom) {
  const Fonts fonts;
  const r::GlyphMatcher matcher;
  for (const bitmap_fonts::HellFont& font : fonts.tuning)
    // O and 0 are left out: in two of the fonts they differ by a column
    // only, and the classifier, made for fonts it does not know, takes one
    // for the other there. So is a glyph of the same shape as another's
    // (x-9x18B's comma and dot, its tail cut off at the foot of the column).
    for (char c : std::string("ABCDEFGHIJKLMNPQRSTUVWXYZ123456789?/=+-.,")) {
      SCOPED_TRACE(font.name + " " + c);
      if (one_shape_with_another(font, c)) continue;
      EXPECT_EQ(readings(matcher, font, c), std::string(6, c));
    }
}

// The nearest templates are found among many more than are matched cell by
// cell, wherever they stand in the list: the glyph's own shape among random
// shapes of its width (before, at the edges of and after a shortlist's
// worth of them), and among copies of it under other characters, the first
// copy (ties go by the order of the templates).
TEST(GlyphMatcher, FindsTheNearestTemplatesWhereverTheyStandAmongMany) {
  r::GlyphTemplate glyph{'Z', 0, 5, {0x0C0C, 0x0C3C, 0x0CCC, 0x0F0C, 0x0C0C}};
  const auto random_shapes = [](int count) {
    std::vector<r::GlyphTemplate> shapes;
    uint32_t state = 2024;
    for (int i = 0; i < count; ++i) {
      r::GlyphTemplate t{static_cast<char>('a' + i % 26), 0, 5, {}};
      for (int c = 0; c < 5; ++c) {
        state = state * 1664525u + 1013904223u;
        t.columns[c] = static_cast<uint16_t>((state >> 10) & 0x3FFC);
      }
      shapes.push_back(t);
    }
    return shapes;
  };
  const std::vector<r::FrameColumn> frame = glyph_training::received(glyph, 0, false);
  const int shortlist = r::GlyphMatcher::outline_shortlist;
  for (int place : {0, shortlist - 1, shortlist, 2 * shortlist - 1, 3 * shortlist}) {
    SCOPED_TRACE("own shape at " + std::to_string(place));
    std::vector<r::GlyphTemplate> templates = random_shapes(3 * shortlist);
    templates.insert(templates.begin() + place, glyph);
    const r::GlyphMatcher matcher(templates.data(), static_cast<int>(templates.size()), r::ClassifierWeights{});
    const r::GlyphMatch m = matcher.match(frame.data(), glyph.width, r::GlyphMatcher::width_reach, r::GlyphMatcher::Choice::by_templates);
    EXPECT_EQ(m.character, 'Z');
    EXPECT_GT(m.explained, 0.99f);
  }
  // The shortlist's last place counts, and no more: another character's
  // template whose outline is the shortlist's farthest (all the nearer ones
  // the glyph's own character's) is the runner-up, wherever it stands in
  // the list; one place farther, it is not matched at all.
  const r::GlyphTemplate near_copy{'Z', 0, 5, {0x0C0C, 0x0C3C, 0x0CC4, 0x0F0C, 0x0C0C}};   // a pixel less
  const r::GlyphTemplate other{'Y', 0, 5, {0x0C0C, 0x0C0C, 0x0C04, 0x0F0C, 0x0C0C}};       // four less
  const r::GlyphTemplate far_copy{'Z', 0, 5, {0x3FFC, 0x3FFC, 0x3FFC, 0x3FFC, 0x3FFC}};
  for (int nearer : {shortlist - 1, shortlist})
    for (bool other_first : {true, false}) {
      SCOPED_TRACE(std::to_string(nearer) + " nearer" + (other_first ? ", the other first" : ", the other last"));
      std::vector<r::GlyphTemplate> templates(static_cast<size_t>(nearer - 1), near_copy);
      templates.insert(templates.begin() + nearer / 2, glyph);
      templates.insert(templates.end(), static_cast<size_t>(shortlist), far_copy);
      templates.insert(other_first ? templates.begin() : templates.end(), other);
      const r::GlyphMatcher matcher(templates.data(), static_cast<int>(templates.size()), r::ClassifierWeights{});
      const r::GlyphMatch m = matcher.match(frame.data(), glyph.width, r::GlyphMatcher::width_reach, r::GlyphMatcher::Choice::by_templates);
      EXPECT_EQ(m.character, 'Z');
      if (nearer < shortlist) {
        EXPECT_GT(m.lead, 0.0f);
        EXPECT_LT(m.lead, 1e30f);
      } else {
        EXPECT_EQ(m.lead, std::numeric_limits<float>::infinity());
      }
    }
  const std::string copies = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";   // more than the shortlist
  for (int decoys : {0, 2 * shortlist}) {
    SCOPED_TRACE(std::to_string(decoys) + " random shapes first");
    std::vector<r::GlyphTemplate> templates = random_shapes(decoys);
    for (char c : copies) templates.push_back(r::GlyphTemplate{c, 0, 5, {0x0C0C, 0x0C3C, 0x0CCC, 0x0F0C, 0x0C0C}});
    const r::GlyphMatcher matcher(templates.data(), static_cast<int>(templates.size()), r::ClassifierWeights{});
    const r::GlyphMatch m = matcher.match(frame.data(), glyph.width, r::GlyphMatcher::width_reach, r::GlyphMatcher::Choice::by_templates);
    EXPECT_EQ(m.character, 'A');
    EXPECT_EQ(m.lead, 0.0f);   // another character's copy fits as well
  }
}

}  // namespace
