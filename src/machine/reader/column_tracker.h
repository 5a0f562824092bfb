#pragma once
// Finds the sender's columns in the received picture. The picture's levels
// are taken as one stream (its two copies hold the same levels); each is
// scaled to ink from 0 to 1 against the levels around it (the noise's usual
// level and the ink's), so that fading and the receiver's settings do not
// matter. The sender's columns repeat every 14 levels, and the ink of its
// text has a centre of mass in that period: a 14-level phasor summed over a
// few seconds of ink gives it, however the receiver's columns fall and
// whatever the font. It drifts when the sender's clock runs off ours (the
// slant), and it is followed: freely at blank columns, where a step costs
// nothing, gently inside a glyph. Each column is taken out with its ink
// centre in the middle of its 14 rows, in a frame a few rows taller.
#include <complex>
#include <cstdint>
#include <deque>
#include <vector>

#include "machine/reader/reading_frame.h"

namespace machine::reader {

struct SentColumn {
  FrameColumn ink{};
  int64_t cycles = 0;    // the machine time of its first level
  bool signal = false;   // there was a signal to scale against (not noise alone)
};

class ColumnTracker {
 public:
  ColumnTracker();

  // The next level of the picture: darkness 0 (lightest) to 15 (darkest),
  // and the machine time it was painted at.
  void add_level(int darkness, int64_t cycles);
  // No more levels: the columns that remain are taken out as far as they go.
  void finish();
  // The columns taken out since the last call, in order.
  std::vector<SentColumn>& columns() { return ready_; }

  // Levels either side that scale a level, and that find the column phase.
  static constexpr int scale_half_window = 14 * 24;
  static constexpr int phase_half_window = 14 * 16;

 private:
  struct Level {
    uint8_t darkness = 0;
    int64_t cycles = 0;
    float ink = 0;
    bool signal = false;
  };
  Level& at(int64_t n) { return levels_[static_cast<size_t>(n - base_)]; }
  int64_t end() const { return base_ + static_cast<int64_t>(levels_.size()); }
  void scale_up_to(int64_t limit, bool final);
  void scale_one(int64_t n);
  void emit_while(int64_t ready_limit);
  void move_phase_window(int64_t centre);
  float ink_at(double position);
  void trim();

  std::deque<Level> levels_;
  int64_t base_ = 0;            // index of levels_.front()
  // The scaling window's histogram of darkness, over [hist_lo_, hist_hi_).
  int histogram_[16] = {};
  int64_t hist_lo_ = 0, hist_hi_ = 0;
  int64_t scaled_ = 0;          // levels [0, scaled_) have their ink
  // The phase window's sums over [phase_lo_, phase_hi_) of scaled levels.
  std::complex<double> phasor_sum_ = 0;
  double ink_sum_ = 0;
  int64_t phase_lo_ = 0, phase_hi_ = 0;
  int64_t phase_moves_ = 0;     // since the sums were last made afresh
  std::complex<double> phasors_[column_rows];

  double next_start_ = 0;       // stream position of the next column's row 0
  int blank_run_ = 0;           // blank columns just taken out
  std::vector<SentColumn> ready_;
};

}  // namespace machine::reader
