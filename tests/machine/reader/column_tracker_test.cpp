// The column tracker on pictures made here: where it takes each sender's
// column out against where the sender's columns truly begin, for a bold font
// whose glyphs fill all 14 rows and touch but for one blank column (no blank
// rows to show the boundary; only the gaps between glyphs do), upright and
// with the sender's clock fast.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bitmap_fonts.h"
#include "machine/reader/column_tracker.h"

namespace {

using machine::reader::ColumnTracker;
using machine::reader::SentColumn;

// Our font made bold and as tall as a column: rows 2 to 11 stretched over
// 0 to 13, each column inked wherever it or the one before it is.
bitmap_fonts::HellFont bold_filled_font() {
  bitmap_fonts::HellFont font = bitmap_fonts::our_font();
  for (auto& glyph : font.glyphs) {
    std::vector<uint16_t> bold(glyph.size(), 0);
    for (size_t c = 0; c < glyph.size(); ++c) {
      const uint16_t both = static_cast<uint16_t>(glyph[c] | (c > 0 ? glyph[c - 1] : 0));
      for (int r = 0; r < 14; ++r)
        if ((both >> (2 + r * 10 / 14)) & 1) bold[c] = static_cast<uint16_t>(bold[c] | (1u << r));
    }
    glyph = bold;
  }
  return font;
}

// The share of inked columns taken out within a level of where the sender's
// column begins, past the first 100 (where the boundary is first found).
// The sender's half-pixels are painted from `phase` levels in, every
// `drop_every`-th left out (its clock fast); a column's time is its first level.
double aligned_share(const std::vector<uint8_t>& half_pixels, int phase, int drop_every) {
  ColumnTracker tracker;
  int64_t level = 0;
  for (int k = 0; k < phase; ++k) tracker.add_level(0, level++);
  for (size_t k = 0; k < half_pixels.size(); ++k)
    if (drop_every == 0 || (k + 1) % static_cast<size_t>(drop_every) != 0) tracker.add_level(half_pixels[k] ? 15 : 0, level++);
  tracker.finish();
  int aligned = 0, inked = 0, index = 0;
  for (const SentColumn& c : tracker.columns()) {
    if (++index <= 100 || *std::max_element(c.ink.begin(), c.ink.end()) < 0.5f) continue;
    int64_t off = 1000;
    for (int64_t j = c.cycles / 14 - 3; j <= c.cycles / 14 + 3; ++j) {
      const int64_t start = phase + 14 * j - (drop_every ? (14 * j + 1) / drop_every : 0);
      if (j >= 0 && std::llabs(c.cycles - start) < std::llabs(off)) off = c.cycles - start;
    }
    ++inked;
    aligned += std::llabs(off) <= 1;
  }
  return inked ? static_cast<double>(aligned) / inked : 0.0;
}

TEST(ColumnTracker, FollowsTheColumnsOfABoldFontThatFillsEveryRow) {
  const bitmap_fonts::HellFont font = bold_filled_font();
  std::string text;
  for (int k = 0; k < 3; ++k) text += "NAME TNX BK CQ DE Q9ZZX RST 599 HW? 73 = TNX FER QSO +/-,. ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789 ";
  std::vector<uint8_t> bits(14 * 40, 0);
  const std::vector<uint8_t> glyphs = bitmap_fonts::text_half_pixels(font, text);
  bits.insert(bits.end(), glyphs.begin(), glyphs.end());
  bits.insert(bits.end(), 14 * 60, 0);
  struct Case {
    int phase, drop_every;
    double at_least;
  };
  // Measured 0.909 upright and 0.842 leaning; 0.899 and 0.818 while a
  // window with few gaps could move the boundary for a word. The rest are
  // columns of glyphs that begin or end with a full column of ink, where
  // neither sign places the boundary well.
  for (const Case& c : {Case{0, 0, 0.905}, Case{5, 0, 0.905}, Case{9, 0, 0.905}, Case{5, 1000, 0.83}}) {
    const double share = aligned_share(bits, c.phase, c.drop_every);
    EXPECT_GE(share, c.at_least) << "phase " << c.phase << (c.drop_every ? ", a level in 1000 left out" : "");
  }
}

}  // namespace
