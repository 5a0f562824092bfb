#pragma once
// Finds the sender's columns in the received picture. The picture's levels
// are taken as one stream (its two copies hold the same levels); each is
// scaled to ink from 0 to 1 against the levels around it (the noise's usual
// level and the ink's), so that fading and the receiver's settings do not
// matter. The sender's columns repeat every 14 levels; where they begin is
// found from the gaps between glyphs (ink stops at a glyph's top rows and
// begins again at its bottom rows) and from the ink that touches from one
// level to the next (a stroke never runs on from a column's top row into
// the next column's bottom row), whatever the font and however the
// receiver's columns fall (see find_boundary). That boundary drifts when the sender's clock runs
// off ours (the slant), and it is followed: freely at blank columns, where a
// step costs nothing, gently inside a glyph. Each column is taken out in a
// frame a few rows taller than its own 14.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "machine/reader/reading_frame.h"
#include "machine/reader/running_percentile.h"

namespace machine::reader {

struct SentColumn {
  FrameColumn ink{};
  int64_t cycles = 0;    // the machine time of its first level
  bool signal = false;   // there was a signal to scale against (not noise alone)
  bool quiet = false;    // and the noise around it did not spread (a quiet band)
};

class ColumnTracker {
 public:
  // The next level of the picture: darkness 0 (lightest) to 15 (darkest),
  // and the machine time it was painted at.
  void add_level(int darkness, int64_t cycles);
  // No more levels: the columns that remain are taken out as far as they go.
  void finish();
  // The columns taken out so far and not yet taken away, in order.
  std::vector<SentColumn>& columns() { return ready_; }

  // Levels either side that scale a level, and that find the columns' boundary.
  static constexpr int scale_half_window = 14 * 24;
  // Levels either side whose ink's level scales a level when it is below
  // the wider window's (a fade).
  static constexpr int fade_half_window = 14 * 6;
  static constexpr int phase_half_window = 14 * 40;

 private:
  struct Level {
    uint8_t darkness = 0;
    int64_t cycles = 0;
    float ink = 0;
    bool signal = false;
    bool quiet = false;
  };
  Level& at(int64_t n) { return levels_[static_cast<size_t>(n - base_)]; }
  int64_t end() const { return base_ + static_cast<int64_t>(levels_.size()); }
  void scale_one(int64_t n);
  void emit_while(int64_t ready_limit);
  void move_phase_window(int64_t centre);
  float ink_at(int64_t n);
  void trim();
  bool find_boundary(int64_t centre, double& boundary);
  struct Gap {
    int64_t ends_after;   // the last inked level before it
    int64_t begins;       // the first inked level after it
  };
  std::deque<Gap> gaps_;
  int64_t last_ink_ = -1;

  // A vector rather than a deque: it is indexed for every level many times
  // over, and its front is let go only a few thousand levels at a time.
  std::vector<Level> levels_;
  int64_t base_ = 0;            // index of levels_.front()
  void count(int darkness, int change);
  void count_near(int darkness, int change);
  // The scaling window's histogram of darkness, over [hist_lo_, hist_hi_),
  // and its percentiles: the median, the lower quartile, the ink's and the lightest's.
  int histogram_[16] = {};
  RunningPercentile median_, quartile_, ink_level_, lightest_;
  int64_t hist_lo_ = 0, hist_hi_ = 0;
  int near_histogram_[16] = {};   // the same over the fade window, and its ink's percentile
  RunningPercentile near_ink_;
  int64_t near_lo_ = 0, near_hi_ = 0;
  int64_t scaled_ = 0;          // levels [0, scaled_) have their ink
  // Over the phase window [phase_lo_, phase_hi_): per position in the
  // 14-level period, the ink of each level times the next's.
  double touching_[column_rows] = {};
  double ink_sum_ = 0;
  int64_t phase_lo_ = 0, phase_hi_ = 0;
  int64_t phase_moves_ = 0;     // since the sums were last made afresh

  double next_start_ = 0;       // stream position of the next column's row 0
  int64_t last_centre_ = -(int64_t{1} << 40);   // where the boundary was last looked for
  double last_boundary_ = 0;    // and found
  bool last_found_ = false;
  int blank_run_ = 0;           // blank columns just taken out
  bool locked_ = false;         // the boundary has been found, and lately
  int untrusted_run_ = 0;       // columns since it could last be trusted
  int far_run_ = 0;             // columns running it has been found far from the one followed
  double far_boundary_ = 0;     // where it was last found so
  std::vector<SentColumn> ready_;
};

}  // namespace machine::reader
