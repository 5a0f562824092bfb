// The reader's templates as their maker makes them: the shipped ones are
// what the tuning fonts give today (a font package or the maker changed
// without the templates made again fails here), an outline font is drawn
// with its capitals as high as asked, and the other designs' templates are
// tried on quiet bands only.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bitmap_fonts.h"
#include "glyph_template_making.h"
#include "glyph_training.h"
#include "machine/reader/glyph_matcher.h"
#include "machine/reader/glyph_templates.h"
#include "reading_fonts.h"

namespace {

namespace r = machine::reader;

TEST(GlyphTemplates, TheShippedOnesAreWhatTheTuningFontsGive) {
  glyph_template_making::TemplateSet set;
  std::string error;
  ASSERT_TRUE(glyph_template_making::tuning_templates("", set, error)) << error;
  ASSERT_EQ(static_cast<int>(set.fonts.size()), r::glyph_template_font_count);
  for (size_t f = 0; f < set.fonts.size(); ++f) EXPECT_EQ(set.fonts[f], r::glyph_template_fonts[f]);
  EXPECT_EQ(set.fonts_in_noise, r::glyph_template_fonts_in_noise);
  ASSERT_EQ(static_cast<int>(set.templates.size()), r::glyph_template_count);
  for (size_t k = 0; k < set.templates.size(); ++k) {
    const r::GlyphTemplate &made = set.templates[k], &shipped = r::glyph_templates[k];
    SCOPED_TRACE(std::string(set.fonts[made.font]) + " " + made.character);
    EXPECT_EQ(made.character, shipped.character);
    EXPECT_EQ(made.font, shipped.font);
    ASSERT_EQ(made.width, shipped.width);
    EXPECT_TRUE(std::equal(made.columns, made.columns + made.width, shipped.columns));
  }
  // Leaving a design out leaves all its sizes out, and nothing else.
  glyph_template_making::TemplateSet without;
  ASSERT_TRUE(glyph_template_making::tuning_templates("noto-mono", without, error)) << error;
  EXPECT_EQ(without.fonts_in_noise, set.fonts_in_noise);
  EXPECT_EQ(without.fonts.size() + 4, set.fonts.size());
  EXPECT_TRUE(std::none_of(without.fonts.begin(), without.fonts.end(), [](const std::string& n) { return n.rfind("noto-mono", 0) == 0; }));
}

// The rows of the 14 that the font's capital H inks.
int inked_rows(const bitmap_fonts::HellFont& font, char c) {
  unsigned rows = 0;
  for (uint16_t column : font.glyph(static_cast<unsigned char>(c))) rows |= column;
  return __builtin_popcount(rows);
}

TEST(BitmapFonts, AnOutlineFontIsDrawnWithItsCapitalsAsHighAsAsked) {
  const std::string mono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
  const struct {
    int cap_rows;
    int pixel_rows;   // half-pixels a font row
  } cases[] = {{6, 2}, {7, 2}, {9, 1}, {11, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cap_rows);
    bitmap_fonts::HellFont font;
    std::string error;
    ASSERT_TRUE(bitmap_fonts::load_font(mono, "mono", font, error, c.cap_rows)) << error;
    EXPECT_EQ(font.pixel_rows, c.pixel_rows);
    // Hinting leaves some heights out: a row under the one asked for at most.
    const int h_rows = inked_rows(font, 'H') / font.pixel_rows;
    EXPECT_LE(h_rows, c.cap_rows);
    EXPECT_GE(h_rows, c.cap_rows - 1);
    // Its glyphs as a sender keys them: blank columns between them, and
    // the characters a Hell text is made of, each a template.
    for (char ch : std::string("AHMW0.,/?")) {
      ASSERT_TRUE(font.has(static_cast<unsigned char>(ch))) << ch;
      r::GlyphTemplate t;
      EXPECT_TRUE(glyph_template_making::make_template(font, ch, 0, t)) << ch;
    }
    EXPECT_EQ(font.glyph('H').back(), 0) << "a blank column after the H";
  }
  // Capitals taller than the column, or an outline font given no height, are refused with a reason.
  for (int cap_rows : {0, 20}) {
    bitmap_fonts::HellFont font;
    std::string error;
    EXPECT_FALSE(bitmap_fonts::load_font(mono, "mono", font, error, cap_rows)) << cap_rows;
    EXPECT_NE(error.find(mono), std::string::npos) << error;
  }
}

TEST(GlyphMatcher, TriesTheOtherDesignsTemplatesOnQuietBandsOnly) {
  // Our font's glyphs but its X, and an X of another design, as the
  // second font: on a quiet band that X reads it; in noise only our font's
  // templates are tried, none of them the X's.
  const bitmap_fonts::HellFont ours = bitmap_fonts::our_font();
  std::vector<r::GlyphTemplate> templates;
  for (const r::GlyphTemplate& t : glyph_template_making::templates_of(ours, 0))
    if (t.character != 'X') templates.push_back(t);
  bitmap_fonts::HellFont other;
  std::string error;
  ASSERT_TRUE(bitmap_fonts::load_font("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", "mono", other, error, 9)) << error;
  r::GlyphTemplate x;
  ASSERT_TRUE(glyph_template_making::make_template(other, 'X', 1, x));
  templates.push_back(x);
  const r::GlyphMatcher matcher(templates.data(), static_cast<int>(templates.size()), r::ClassifierWeights{}, 1);
  const r::GlyphMatcher everywhere(templates.data(), static_cast<int>(templates.size()), r::ClassifierWeights{});
  const std::vector<r::FrameColumn> frame = glyph_training::received(x, 0, false);
  const auto read = [&](const r::GlyphMatcher& m, r::GlyphMatcher::Band band) {
    return m.match(frame.data(), x.width, r::GlyphMatcher::width_reach, r::GlyphMatcher::Choice::by_templates, band);
  };
  EXPECT_EQ(read(matcher, r::GlyphMatcher::Band::quiet).character, 'X');
  EXPECT_EQ(read(matcher, r::GlyphMatcher::Band::quiet).font, 1);
  const r::GlyphMatch in_noise = read(matcher, r::GlyphMatcher::Band::noisy);
  EXPECT_NE(in_noise.character, 'X');
  EXPECT_EQ(in_noise.font, in_noise.character ? 0 : -1);
  // Given no such limit, every template is tried in noise too.
  EXPECT_EQ(read(everywhere, r::GlyphMatcher::Band::noisy).character, 'X');
}

}  // namespace
