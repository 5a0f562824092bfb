/*
 * Pixels put on the screen are gathered into tape columns: take works out the copy, column and row
 * of a pixel, column_for finds or appends its column, and drop_before frees the oldest. A column's
 * number on the tape is dropped_ plus its place in kept_, so both must change together.
 */
#include "machine/imaging/tape_columns.h"

#include <algorithm>

namespace machine {

bool TapeColumns::take(int x, int y, uint32_t rgb, int64_t now_cycles) {
  const int rows = PictureBand::rows;
  bool copy_a = false;
  int screen_column = 0, row = 0;
  // Copy A stands one pixel to the right, so (1, 314) and (0, 300) are both row 0 of column 0.
  if (y <= band_.copy_a_bottom_row && y > band_.copy_a_bottom_row - rows && x >= 1 && x <= band_.columns_per_line) {
    copy_a = true;
    screen_column = x - 1;
    row = band_.copy_a_bottom_row - y;
  } else if (y <= band_.copy_b_bottom_row && y > band_.copy_b_bottom_row - rows && x >= 0 &&
             x < band_.columns_per_line) {
    screen_column = x;
    row = band_.copy_b_bottom_row - y;
  } else {
    return false;
  }
  TapeColumn& column = column_for(screen_column, now_cycles);
  if (copy_a) {
    column.copy_a[static_cast<size_t>(row)] = rgb;
    column.painted_a = static_cast<uint16_t>(column.painted_a | (1u << row));
  } else {
    column.copy_b[static_cast<size_t>(row)] = rgb;
    column.painted_b = static_cast<uint16_t>(column.painted_b | (1u << row));
  }
  ++version_;
  return true;
}

TapeColumn& TapeColumns::column_for(int screen_column, int64_t now_cycles) {
  if (screen_column_ >= 0 && screen_column == screen_column_) return kept_.back();
  // Columns of the line that were skipped over stay blank, so that every
  // later one keeps its place; a column further left begins a new line.
  const int skipped = screen_column_ >= 0 && screen_column > screen_column_ ? screen_column - screen_column_ - 1 : 0;
  // Moving from column 5 to 8 appends blanks for 6 and 7; from 627 to 0 it appends none.
  for (int k = 0; k < skipped; ++k) kept_.push_back(TapeColumn{{}, {}, 0, 0, now_cycles});
  kept_.push_back(TapeColumn{{}, {}, 0, 0, now_cycles});
  screen_column_ = screen_column;
  return kept_.back();
}

void TapeColumns::drop_before(int64_t index) {
  // With 100 dropped and 50 kept, index 120 erases 20, and at(120) is then kept_[0].
  const int64_t n = std::clamp<int64_t>(index - dropped_, 0, static_cast<int64_t>(kept_.size()));
  if (n == 0) return;
  kept_.erase(kept_.begin(), kept_.begin() + n);
  dropped_ += n;
}

}  // namespace machine
