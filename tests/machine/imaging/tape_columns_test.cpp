// The tape's columns rebuilt from single pixels: where each copy of a level
// lands, lines that wrap, pixels that are not the picture's, a colour 0 that
// was painted against one that never was, and columns let go.
#include "machine/imaging/tape_columns.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using machine::PictureBand;
using machine::TapeColumns;

// Where the receiver puts level k (counted from the start) on the screen:
// copy A at (column + 1, 314 - row), copy B at (column, 300 - row).
struct Put {
  int x, y;
};
Put copy_a_of(int64_t k) {
  return {static_cast<int>(k / 14 % 628) + 1, 314 - static_cast<int>(k % 14)};
}
Put copy_b_of(int64_t k) {
  return {static_cast<int>(k / 14 % 628), 300 - static_cast<int>(k % 14)};
}

void paint_levels(TapeColumns& columns, int64_t from, int64_t to, int64_t cycles_per_level = 4870) {
  for (int64_t k = from; k < to; ++k) {
    const uint32_t rgb = static_cast<uint32_t>(k * 2654435761u) & 0xFFFFFF;
    const Put a = copy_a_of(k), b = copy_b_of(k);
    ASSERT_TRUE(columns.take(a.x, a.y, rgb, k * cycles_per_level)) << k;
    ASSERT_TRUE(columns.take(b.x, b.y, rgb, k * cycles_per_level)) << k;
  }
}

TEST(TapeColumns, EachLevelLandsInItsColumnAndRowInBothCopies) {
  TapeColumns columns;
  const int64_t levels = 628 * 14 * 2 + 14 * 3 + 5;   // two whole lines, three columns and part of one
  paint_levels(columns, 0, levels);
  ASSERT_EQ(columns.count(), (levels + 13) / 14);
  for (int64_t k = 0; k < levels; ++k) {
    const machine::TapeColumn& c = columns.at(k / 14);
    const size_t row = static_cast<size_t>(k % 14);
    const uint32_t rgb = static_cast<uint32_t>(k * 2654435761u) & 0xFFFFFF;
    ASSERT_EQ(c.copy_a[row], rgb) << k;
    ASSERT_EQ(c.copy_b[row], rgb) << k;
    if (k % 14 == 0) {
      ASSERT_EQ(c.first_cycles, k * 4870) << k;
    }
  }
  // The last column is painted from the bottom up to its fifth row.
  EXPECT_EQ(columns.at(columns.count() - 1).painted_a, 0x1F);
  EXPECT_EQ(columns.at(columns.count() - 1).painted_b, 0x1F);
  EXPECT_EQ(columns.at(0).painted_a, 0x3FFF);
}

TEST(TapeColumns, PixelsOutsideTheCurrentLineAreNotThePictures) {
  const Put outside[] = {
      {0, 314},    // left of copy A's first column
      {629, 314},  // right of copy A's last
      {628, 300},  // right of copy B's last
      {10, 286},   // the blank row above the line
      {10, 315},   // below it
      {10, 250},   // the history the line scrolls into
      {64, 64},    // the scope
      {-1, 300},
  };
  TapeColumns columns;
  for (const Put& p : outside) EXPECT_FALSE(columns.take(p.x, p.y, 0, 0)) << p.x << "," << p.y;
  EXPECT_EQ(columns.count(), 0);
  EXPECT_EQ(columns.version(), 0u);
}

TEST(TapeColumns, AColourZeroPutIsPaintedAndOneNeverPutIsNot) {
  TapeColumns columns;
  ASSERT_TRUE(columns.take(1, 314, 0x000000, 0));   // copy A, bottom row, the strongest level
  const machine::TapeColumn& c = columns.at(0);
  EXPECT_EQ(c.painted_a, 0x0001);
  EXPECT_EQ(c.painted_b, 0x0000);
  EXPECT_EQ(c.copy_a[0], 0u);
}

TEST(TapeColumns, SkippedColumnsStayBlankAndALeftwardColumnBeginsALine) {
  TapeColumns columns;
  ASSERT_TRUE(columns.take(0, 300, 0x111111, 10));   // copy B of column 0
  ASSERT_TRUE(columns.take(4, 314, 0x222222, 20));   // copy A of column 3: 1 and 2 were skipped
  ASSERT_EQ(columns.count(), 4);
  EXPECT_EQ(columns.at(1).painted_a | columns.at(1).painted_b, 0);
  EXPECT_EQ(columns.at(2).painted_a | columns.at(2).painted_b, 0);
  EXPECT_EQ(columns.at(3).copy_a[0], 0x222222u);
  ASSERT_TRUE(columns.take(1, 314, 0x333333, 30));   // copy A of column 0 again: the next line
  ASSERT_EQ(columns.count(), 5);
  EXPECT_EQ(columns.at(4).copy_a[0], 0x333333u);
  EXPECT_EQ(columns.at(4).first_cycles, 30);
}

TEST(TapeColumns, ColumnsLetGoKeepTheirCountAndTheRestTheirIndex) {
  TapeColumns columns;
  paint_levels(columns, 0, 14 * 40);
  const machine::TapeColumn kept = columns.at(25);
  columns.drop_before(20);
  EXPECT_EQ(columns.dropped(), 20);
  EXPECT_EQ(columns.count(), 40);
  EXPECT_EQ(columns.at(25).copy_a, kept.copy_a);
  EXPECT_EQ(columns.at(25).first_cycles, kept.first_cycles);
  paint_levels(columns, 14 * 40, 14 * 41);
  EXPECT_EQ(columns.count(), 41);
  columns.drop_before(10);   // already gone: nothing changes
  EXPECT_EQ(columns.dropped(), 20);
}

}  // namespace
