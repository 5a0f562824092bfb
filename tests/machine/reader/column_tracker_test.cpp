// The column tracker on pictures made here: where it takes each sender's
// column out against where the sender's columns truly begin, for a bold font
// whose glyphs fill all 14 rows and touch but for one blank column (no blank
// rows to show the boundary; only the gaps between glyphs do) and for an
// outline font's capitals filling all 14 rows, upright and with the
// sender's clock fast.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "bitmap_fonts.h"
#include "reading_fonts.h"
#include "machine/reader/column_tracker.h"

namespace {

using machine::reader::ColumnTracker;
using machine::reader::SentColumn;

struct Tracked {
  double inked = 0;     // the sender's inked columns taken out inked
  double aligned = 0;   // the inked columns taken out within a level of where the sender's begins
};

// The half-pixels painted from `phase` levels in, every `drop_every`-th left
// out (the sender's clock fast), and tracked; a column's time is its first
// level. The first `uncounted` columns (by default 100, where the boundary
// is first found) are not counted.
Tracked track(const std::vector<uint8_t>& half_pixels, int phase, int drop_every, int uncounted = 100, double smear = 0) {
  ColumnTracker tracker;
  int64_t level = 0;
  for (int k = 0; k < phase; ++k) tracker.add_level(0, level++);
  // Smeared: each level a share of its neighbours' ink, as a channel's filters soften the keying.
  const auto darkness = [&](size_t k) {
    const double ink = (1 - 2 * smear) * half_pixels[k] + smear * ((k > 0 ? half_pixels[k - 1] : 0) + (k + 1 < half_pixels.size() ? half_pixels[k + 1] : 0));
    return static_cast<int>(std::lround(15 * ink));
  };
  for (size_t k = 0; k < half_pixels.size(); ++k)
    if (drop_every == 0 || (k + 1) % static_cast<size_t>(drop_every) != 0) tracker.add_level(darkness(k), level++);
  tracker.finish();
  const auto start_of = [&](int64_t j) { return phase + 14 * j - (drop_every ? (14 * j + 1) / drop_every : 0); };
  int sent_inked = 0;
  for (size_t j = static_cast<size_t>(uncounted); j < half_pixels.size() / 14; ++j)
    sent_inked += std::any_of(half_pixels.begin() + static_cast<std::ptrdiff_t>(14 * j), half_pixels.begin() + static_cast<std::ptrdiff_t>(14 * j + 14), [](uint8_t b) { return b != 0; });
  int aligned = 0, inked = 0, index = 0;
  for (const SentColumn& c : tracker.columns()) {
    if (++index <= uncounted || *std::max_element(c.ink.begin(), c.ink.end()) < 0.5f) continue;
    int64_t off = 1000;
    for (int64_t j = std::max<int64_t>(0, c.cycles / 14 - 3); j <= c.cycles / 14 + 3; ++j)
      if (std::llabs(c.cycles - start_of(j)) < std::llabs(off)) off = c.cycles - start_of(j);
    ++inked;
    aligned += std::llabs(off) <= 1;
  }
  return Tracked{sent_inked ? static_cast<double>(inked) / sent_inked : 0.0, inked ? static_cast<double>(aligned) / inked : 0.0};
}

// The text's half-pixels in the font, with 40 blank columns before it and 60 after.
std::vector<uint8_t> framed_text(const bitmap_fonts::HellFont& font, const std::string& text) {
  std::vector<uint8_t> bits(14 * 40, 0);
  const std::vector<uint8_t> glyphs = bitmap_fonts::text_half_pixels(font, text);
  bits.insert(bits.end(), glyphs.begin(), glyphs.end());
  bits.insert(bits.end(), 14 * 60, 0);
  return bits;
}

TEST(ColumnTracker, FollowsTheColumnsOfABoldFontThatFillsEveryRow) {
  // Ink covers more than half the levels of its words: the noise's level is
  // not their median. Before that was seen, the alphabet's stretch came out
  // blank, and of the rest 0.91 were aligned upright and 0.84 leaning (0.90
  // and 0.82 while a window with few gaps could move the boundary for a word).
  const bitmap_fonts::HellFont font = bitmap_fonts::bold_filled(bitmap_fonts::our_font());
  std::string text;
  for (int k = 0; k < 3; ++k) text += "NAME TNX BK CQ DE Q9ZZX RST 599 HW? 73 = TNX FER QSO +/-,. ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789 ";
  const std::vector<uint8_t> bits = framed_text(font, text);
  struct Case {
    int phase, drop_every;
  };
  for (const Case& c : {Case{0, 0}, Case{5, 0}, Case{9, 0}, Case{5, 1000}, Case{11, 1000}}) {
    SCOPED_TRACE("phase " + std::to_string(c.phase) + (c.drop_every ? ", a level in 1000 left out" : ""));
    const Tracked t = track(bits, c.phase, c.drop_every);
    EXPECT_GE(t.inked, 0.99);
    EXPECT_GE(t.aligned, 0.99);
  }
}

TEST(ColumnTracker, FindsTheColumnsOfASoftenedFontThatReachesItsTopRowFromItsFirstGlyphs) {
  // Glyphs from the bottom row to the top, softened: ink smears from a
  // column's top row into the next one's bottom, as a stroke crossing the
  // boundary would touch, while the gaps between glyphs show the boundary.
  // Before touching ink above its mean was left out of the count on a quiet
  // band, the first lock was a few levels off for the first words here
  // (0.97 of the inked columns aligned).
  const bitmap_fonts::HellFont font = bitmap_fonts::bold_filled(bitmap_fonts::our_font());
  const std::string text = "599 I7KD 100W =.OYU WX AGN TU NAME 8?P/ ZR6K HR WX9DE P-SY,F 4UH3 U3B 8+72K /P";
  const std::vector<uint8_t> bits = framed_text(font, text);
  for (int phase : {0, 3, 7, 10}) {
    SCOPED_TRACE("phase " + std::to_string(phase));
    const Tracked t = track(bits, phase, 0, 40, 0.3);
    EXPECT_GE(t.inked, 0.99);
    EXPECT_GE(t.aligned, 0.98);
  }
}

TEST(ColumnTracker, FollowsTheColumnsOfAnOutlineFontWhoseCapitalsFillEveryRow) {
  // Capitals seven pixels of two half-pixels high: most glyphs begin at the
  // bottom row and stop at the top, but a T, a 7 or a Y begins near the top
  // and an L or an A stops near the bottom. While each gap's rows from the
  // column's ends were costed squared, those few pulled the boundary levels
  // off for words at a time: 0.78 of the inked columns were aligned upright
  // and 0.67 with the sender's clock fast (now 0.90 and 0.82; some words of
  // this font stay hard to place from their few gaps).
  const reading_fonts::Font& design = reading_fonts::other_designs()[1];
  ASSERT_EQ(design.name, "dejavu-mono-7");
  bitmap_fonts::HellFont font;
  std::string error;
  ASSERT_TRUE(reading_fonts::load(design, font, error)) << error;
  const std::string text = "91.NY R3W7Q? YC0L YS5QW SP1BW 5W JE1YW ANT /97A RU3OQC ES2LCG = Z8G XA7LXT HW? TU XD5M RO9IFJ "
                           "BRD9 NAME SH8Y ANT J-GG PSE PG9T 5W BKRMW- GM QK7PE ??ZF6 V1S 100W AU7KFJ PSE GI6M ,YBS WW5NR";
  const std::vector<uint8_t> bits = framed_text(font, text);
  struct Case {
    int phase, drop_every;
    double aligned;
  };
  for (const Case& c : {Case{0, 0, 0.85}, Case{4, 0, 0.85}, Case{9, 0, 0.85}, Case{4, 1000, 0.78}, Case{11, 1000, 0.78}}) {
    SCOPED_TRACE("phase " + std::to_string(c.phase) + (c.drop_every ? ", a level in 1000 left out" : ""));
    const Tracked t = track(bits, c.phase, c.drop_every, 100, 0.1);
    EXPECT_GE(t.inked, 0.99);
    EXPECT_GE(t.aligned, c.aligned);
  }
}

TEST(ColumnTracker, AHeldToneIsNoGlyphsInk) {
  // A second of steady tone with a few levels of silence either side (a
  // recording of the tone alone): all but a few levels dark, as the
  // densest glyphs never are, so nothing in it is ink.
  ColumnTracker tracker;
  int64_t level = 0;
  for (int k = 0; k < 4; ++k) tracker.add_level(0, level++);
  for (int k = 0; k < 14 * 17; ++k) tracker.add_level(15, level++);
  for (int k = 0; k < 20; ++k) tracker.add_level(0, level++);
  tracker.finish();
  ASSERT_FALSE(tracker.columns().empty());
  for (const SentColumn& c : tracker.columns()) EXPECT_LT(*std::max_element(c.ink.begin(), c.ink.end()), 0.5f);
}

}  // namespace
