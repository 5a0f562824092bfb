#pragma once
// The columns of the received Hell picture, rebuilt from the single pixels
// the receiver puts: where the current picture line is drawn on the screen
// is all it knows of the program. A pixel in colour 0 that was never put
// stays apart from one put in colour 0 (the strongest level).
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace machine {

// Where the current picture line is on the screen: each column twice, copy A
// at x = column + 1 from row 314 up to row 301, copy B at x = column from row
// 300 up to row 287 (bottom row first, as the levels come), 628 columns to a
// line, after which the line scrolls away and the column is 0 again.
struct PictureBand {
  static constexpr int rows = 14;
  int copy_a_bottom_row = 314;
  int copy_b_bottom_row = 300;
  int columns_per_line = 628;
};

struct TapeColumn {
  // The colour each pixel showed when it was put, 0xRRGGBB; row 0 is the bottom.
  std::array<uint32_t, PictureBand::rows> copy_a{};
  std::array<uint32_t, PictureBand::rows> copy_b{};
  uint16_t painted_a = 0;   // bit r: row r of copy A was put
  uint16_t painted_b = 0;
  int64_t first_cycles = 0;   // the machine time of its first pixel
};

class TapeColumns {
 public:
  explicit TapeColumns(PictureBand band = PictureBand{}) : band_(band) {}

  // A pixel put at screen (x, y) in the given colour: a new column when the
  // screen column moves on (or back to the line's start); pixels outside the
  // current line are not the picture's and are left out. True when it was
  // taken into a column.
  bool take(int x, int y, uint32_t rgb, int64_t now_cycles);

  // Every column since the start, in order; the first `dropped()` of them
  // have been let go (see drop_before).
  int64_t count() const { return dropped_ + static_cast<int64_t>(kept_.size()); }
  int64_t dropped() const { return dropped_; }
  // Column `index` counted from the start; it must be kept.
  const TapeColumn& at(int64_t index) const { return kept_[static_cast<size_t>(index - dropped_)]; }
  // Lets go of the columns before `index`, which have been written out.
  void drop_before(int64_t index);
  // Increases with every pixel taken.
  uint64_t version() const { return version_; }

  const PictureBand& band() const { return band_; }

 private:
  TapeColumn& column_for(int screen_column, int64_t now_cycles);

  PictureBand band_;
  std::vector<TapeColumn> kept_;
  int64_t dropped_ = 0;
  int screen_column_ = -1;   // of the latest column; -1 before the first
  uint64_t version_ = 0;
};

}  // namespace machine
