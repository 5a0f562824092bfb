// The Hell font's table and the column encoder that fills the half-pixel queue.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/settings.h"
#include "machine/pc.h"
#include "shell/program.h"
#include "transmitter/encoder.h"
#include "transmitter/font.h"

namespace {

// The table starts at code 33, so '!' is entry 0 and 'A' is entry 32. Nothing checks the range:
// callers must pass 33 to 127, and the space has no entry.
const letel& glyph(int c) { return lets[c - 33]; }

bool column_has_ink(const letel& g, int k) { return g.el[k] != 0; }

// The ink rows (bit numbers) used by any column of a glyph.
uint16_t rows_used(const letel& g) {
  uint16_t used = 0;
  for (int k = 0; k < g.ncols; ++k) used |= g.el[k];
  return used;
}

// A column is a 14-bit word with bit 0 as the bottom row, and a glyph has room for nine of them. A
// bit above 13 would be lost in sending, and ink after ncols would never be reached.
TEST(Font, EveryGlyphIsWellFormed) {
  for (int c = 33; c <= 127; ++c) {
    SCOPED_TRACE(c);
    const letel& g = glyph(c);
    EXPECT_GE(g.ncols, 3);
    EXPECT_LE(g.ncols, 9);
    for (int k = 0; k < 9; ++k) {
      EXPECT_EQ(g.el[k] & 0xC000, 0) << "bits 14 and 15 are never sent";
      if (k >= g.ncols) {
        EXPECT_EQ(g.el[k], 0) << "words after ncols are 0";
      }
    }
  }
}

TEST(Font, LowerCaseSendsTheCapitals) {
  for (int c = 'a'; c <= 'z'; ++c) {
    SCOPED_TRACE(c);
    const letel& lower = glyph(c);
    const letel& upper = glyph(c - 32);
    EXPECT_EQ(lower.ncols, upper.ncols);
    // The whole array is compared, including the words after ncols, which must be 0 in both
    // glyphs.
    EXPECT_EQ(0, std::memcmp(lower.el, upper.el, sizeof lower.el));
  }
}

TEST(Font, BlankColumnsAroundTheInk) {
  // These five start with ink and make up for it with two blank columns at the end. A letter that
  // starts blank also ends blank, so two neighbours are always at least one blank column apart, as
  // in "AN".
  const std::string ink_first = "68?Nn";
  int framed = 0;
  for (int c = 33; c <= 126; ++c) {
    SCOPED_TRACE(c);
    const letel& g = glyph(c);
    const int n = g.ncols;
    if (ink_first.find(static_cast<char>(c)) != std::string::npos) {
      EXPECT_TRUE(column_has_ink(g, 0));
      EXPECT_FALSE(column_has_ink(g, n - 1));
      EXPECT_FALSE(column_has_ink(g, n - 2));
      EXPECT_TRUE(column_has_ink(g, n - 3));
    } else {
      EXPECT_FALSE(column_has_ink(g, 0));
      EXPECT_TRUE(column_has_ink(g, 1));
      EXPECT_TRUE(column_has_ink(g, n - 2));
      EXPECT_FALSE(column_has_ink(g, n - 1));
      ++framed;
    }
  }
  // Codes 33 to 126 are 94 characters, and the five exceptions leave 89. Code 127 stays out of the
  // loop because its solid block has no blank columns.
  EXPECT_EQ(framed, 89);
}

TEST(Font, DeleteIsTheSolidBlock) {
  const letel& g = glyph(127);
  ASSERT_EQ(g.ncols, 7);
  for (int k = 0; k < 7; ++k) EXPECT_EQ(g.el[k], 0x3FFF);
}

TEST(Font, OnlyTheNamedCharactersReachTheOuterRows) {
  const std::string bottom = "$,789;<>Q_q{|}";
  const std::string top = "!$&4568<>?Zz{|}";
  for (int c = 33; c <= 126; ++c) {
    SCOPED_TRACE(c);
    const uint16_t used = rows_used(glyph(c));
    const bool in_bottom = bottom.find(static_cast<char>(c)) != std::string::npos;
    const bool in_top = top.find(static_cast<char>(c)) != std::string::npos;
    // The check works both ways: a listed character must have ink in rows 0 or 1, and an unlisted
    // one must not. The bar's 0x1F3E has bits 1 and 12 set, so it is in both lists.
    EXPECT_EQ((used & 0x0003) != 0, in_bottom);
    EXPECT_EQ((used & 0x3000) != 0, in_top);
  }
}

TEST(Font, SampleGlyphs) {
  struct Case {
    char c;
    std::vector<uint16_t> words;
  };
  // Words run from left to right. In '!', 0x3FCC sets bits 2 and 3 for the dot and bits 6 to 13
  // for the stroke above it.
  const Case cases[] = {
      {'!', {0x0000, 0x3FCC, 0x3FCC, 0x0000}},
      {'&', {0x0000, 0x1838, 0x36EC, 0x338C, 0x36CC, 0x1878, 0x00CC, 0x0000}},
      {'8', {0x0F3C, 0x19E6, 0x18C6, 0x19E6, 0x0F3C, 0x0000, 0x0000}},
      {'A', {0x0000, 0x03FC, 0x0E60, 0x0C60, 0x0E60, 0x03FC, 0x0000}},
      {'M', {0x0000, 0x0FFC, 0x0600, 0x0300, 0x0180, 0x0300, 0x0600, 0x0FFC, 0x0000}},
      {'Q', {0x0000, 0x07F8, 0x0E0C, 0x0C7C, 0x0E1E, 0x07F3, 0x0000}},
      {'W', {0x0000, 0x0FF8, 0x000C, 0x0018, 0x0FF0, 0x0018, 0x000C, 0x0FF8, 0x0000}},
      {'Z', {0x0000, 0x0C1C, 0x0C7C, 0x0CCC, 0x0F8C, 0x1228, 0x0000}},
      {'{', {0x0000, 0x0080, 0x0FF8, 0x380E, 0x3006, 0x0000}},
      {'|', {0x0000, 0x1F3E, 0x0000}},
      {'~', {0x0000, 0x0600, 0x0C00, 0x0600, 0x0300, 0x0600, 0x0000}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.c);
    const letel& g = glyph(k.c);
    ASSERT_EQ(g.ncols, static_cast<int16_t>(k.words.size()));
    for (size_t i = 0; i < k.words.size(); ++i) EXPECT_EQ(g.el[i], k.words[i]) << "column " << i;
  }
}

TEST(Font, RowMasks) {
  // Rows count from 1 in this table, so mask[1] is bit 0 and mask[14] is 0x2000. Entry 0 selects
  // no row.
  EXPECT_EQ(mask[0], 0);
  for (int i = 1; i <= 14; ++i) EXPECT_EQ(mask[i], 1 << (i - 1));
}

class Encoder : public ::testing::Test {
 protected:
  Encoder() : scope_(m_) {
    program_load();
    // The fill comes after program_load, so it replaces whatever the load left in the queue.
    std::memset(inword, 7, sizeof inword);   // neither 0 nor 1: shows what was written
  }

  // The entries written since the write count was `from`.
  std::vector<int> queued_since(int16_t from) const {
    std::vector<int> out;
    // The count is a 16-bit number that runs on past the ring's 2048 entries, and its low 11 bits
    // give the position. Comparing with != and casting back to 16 bits lets the walk pass from
    // 32767 to -32768. It is valid for up to 2048 new entries; the widest glyph at slow speed
    // makes 9 x 28 = 252.
    for (int16_t n = from; n != lacount; n = static_cast<int16_t>(n + 1)) out.push_back(inword[n & 0x7FF]);
    return out;
  }

  static std::vector<int> column(uint16_t word) {
    std::vector<int> out;
    // Bit 0 comes first because a column is sent from its bottom row upwards.
    for (int row = 0; row < 14; ++row) out.push_back((word >> row) & 1);
    return out;
  }

  machine::Pc m_{machine::PcConfig{}};
  machine::Pc::Scope scope_;
};

TEST_F(Encoder, CodesOutsideTheFontQueueNothing) {
  // The list includes 31 and 128, the codes just outside the range that is sent. The whole ring is
  // checked as well as the count, so a stray write that leaves the count alone would be noticed.
  for (int c : {0, 10, 13, 27, 31, 128, 200, 255}) {
    for (int16_t speed : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "code " << c << " dubble " << speed);
      dubble = speed;
      lacount = 500;
      transchar(static_cast<uint8_t>(c));
      EXPECT_EQ(lacount, 500);
      for (int i = 0; i < 2048; ++i) ASSERT_EQ(inword[i], 7);
    }
  }
}

TEST_F(Encoder, SpaceIsBlankColumns) {
  struct Case {
    int16_t speed;
    size_t blanks;
  };
  // A space is five blank columns of 14 entries, 70 in all, and twice that at slow speed. The
  // second case continues from the first one's count.
  for (const Case c : {Case{0, 70}, Case{1, 140}}) {
    SCOPED_TRACE(c.speed);
    dubble = c.speed;
    const int16_t from = lacount;
    transchar(' ');
    EXPECT_EQ(queued_since(from), std::vector<int>(c.blanks, 0));
  }
}

TEST_F(Encoder, VerticalBarBottomRowFirst) {
  transchar('|');
  std::vector<int> expected(14, 0);
  // This is 0x1F3E read from bit 0 upwards: one gap, five ink rows, two gaps, five ink rows, one
  // gap. With a blank column on each side it makes 42 entries.
  for (int v : {0, 1, 1, 1, 1, 1, 0, 0, 1, 1, 1, 1, 1, 0}) expected.push_back(v);
  expected.insert(expected.end(), 14, 0);
  EXPECT_EQ(queued_since(0), expected);
  EXPECT_EQ(lacount, 42);
}

TEST_F(Encoder, EveryCharacterQueuesItsColumns) {
  for (int16_t speed : {0, 1}) {
    dubble = speed;
    for (int c = 33; c <= 127; ++c) {
      SCOPED_TRACE(testing::Message() << "char " << c << " dubble " << speed);
      // The count is never set back, so the queue laps its ring many times during the test. Each
      // comparison covers just the latest character, whose entries have not been overwritten yet.
      const int16_t from = lacount;
      transchar(static_cast<uint8_t>(c));
      std::vector<int> expected;
      const letel& g = glyph(c);
      for (int k = 0; k < g.ncols; ++k)
        for (int r = 0; r < (speed ? 2 : 1); ++r) {
          const std::vector<int> col = column(g.el[k]);
          expected.insert(expected.end(), col.begin(), col.end());
        }
      EXPECT_EQ(queued_since(from), expected);
      // The encoder leaves a copy of the last glyph in tmplet, unused words included.
      EXPECT_EQ(tmplet.ncols, g.ncols);
      EXPECT_EQ(0, std::memcmp(tmplet.el, g.el, sizeof g.el));
    }
  }
}

TEST_F(Encoder, SlowSpeedSendsEachColumnTwice) {
  dubble = 1;
  transchar('A');
  const std::vector<int> q = queued_since(0);
  ASSERT_EQ(q.size(), 196u);
  const uint16_t words[] = {0x0000, 0x03FC, 0x0E60, 0x0C60, 0x0E60, 0x03FC, 0x0000};
  for (int k = 0; k < 7; ++k) {
    const std::vector<int> col = column(words[k]);
    for (int rep = 0; rep < 2; ++rep)
      for (int row = 0; row < 14; ++row) EXPECT_EQ(q[k * 28 + rep * 14 + row], col[row]) << k << " " << rep << " " << row;
  }
}

TEST_F(Encoder, LowerCaseQueuesWhatUpperCaseQueues) {
  for (int16_t speed : {0, 1}) {
    dubble = speed;
    for (int c = 'a'; c <= 'z'; ++c) {
      SCOPED_TRACE(c);
      int16_t from = lacount;
      transchar(static_cast<uint8_t>(c - 32));
      const std::vector<int> upper = queued_since(from);
      from = lacount;
      transchar(static_cast<uint8_t>(c));
      EXPECT_EQ(queued_since(from), upper);
    }
  }
}

TEST_F(Encoder, TuneUpBlockIsAllInk) {
  struct Case {
    int16_t speed;
    size_t ones;
  };
  for (const Case c : {Case{0, 98}, Case{1, 196}}) {
    SCOPED_TRACE(c.speed);
    dubble = c.speed;
    const int16_t from = lacount;
    transchar(127);
    // The block has 7 columns of 14 ink rows, so 98 entries, or 196 when each column goes out
    // twice.
    EXPECT_EQ(queued_since(from), std::vector<int>(c.ones, 1));
  }
}

TEST_F(Encoder, SpeedIsReadAtEveryCall) {
  transchar(' ');
  dubble = 1;
  transchar(' ');
  dubble = 0;
  transchar(' ');
  // The change of dubble affects only the call that follows it: 70 entries, then 140, then 70
  // again, 280 together.
  EXPECT_EQ(lacount, 70 + 140 + 70);
}

TEST_F(Encoder, RingPositionWrapsWithTheCount) {
  // A glyph's first entry lands at count & 0x7FF, whatever lap the count is on.
  struct Case {
    int16_t start;
    int first_position;
  };
  const Case cases[] = {{2047, 2047}, {-1, 2047}, {2048, 0}, {32767, 2047}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    // The cases share ring positions, so the fill is renewed to keep an earlier case's entries
    // from passing for this one's.
    std::memset(inword, 7, sizeof inword);
    lacount = c.start;
    transchar('.');   // 4 columns: blank, 001C, 001C, blank
    // Four columns make 56 entries. From 32767 the 16-bit count wraps to -32713, and the ring
    // position continues without a gap because 65536 is a multiple of 2048.
    EXPECT_EQ(lacount, static_cast<int16_t>(c.start + 56));
    // The first column is blank, so the first 14 positions after the start hold 0.
    for (int i = 0; i < 14; ++i) EXPECT_EQ(inword[(c.first_position + i) & 0x7FF], 0) << i;
    // Row 2 of column 2 is ink: entry start + 16.
    EXPECT_EQ(inword[(c.first_position + 16) & 0x7FF], 1);
    EXPECT_EQ(inword[(c.first_position + 56) & 0x7FF], 7) << "nothing past the glyph";
    EXPECT_EQ(inword[(c.first_position - 1) & 0x7FF], 7) << "nothing before the start";
  }
}

TEST_F(Encoder, RingPositionAfterOneEntry) {
  // With the count at 2047 the next entry goes to 2047 and the one after to 0;
  // at 65535 (-1) the entry goes to 2047 and the count becomes 0.
  struct Case {
    int16_t start;
    int16_t after_first;
  };
  for (const Case c : {Case{2047, 2048}, Case{-1, 0}}) {
    SCOPED_TRACE(c.start);
    std::memset(inword, 7, sizeof inword);
    lacount = c.start;
    // The solid block writes nothing but ones, so both positions next to the wrap can be told from
    // the fill value 7.
    transchar(127);
    EXPECT_EQ(inword[2047], 1);
    EXPECT_EQ(inword[0], 1);
    EXPECT_EQ(inword[2046], 7);
    // The block has 98 entries, and 97 remain once the first is passed. This shows that the count
    // moved on by exactly one across the wrap.
    EXPECT_EQ(queued_since(c.after_first).size(), 97u);
  }
}

}  // namespace
