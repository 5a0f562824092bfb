#pragma once
// Which levels the waterfall's colours span: a range below the strongest
// signal of the last lines, of at most 60 dB, or, where the noise floor is
// nearer than that, from just below the floor (the range then at least
// 40 dB, so that noise alone stays low in the colours). A clean signal is
// crisp (what lies 60 dB under it, a recording's digital floor or the far
// sidelobes of its keying, is background) and a noisy band shows its noise
// low in the colours with its grain. The operator's level moves the span
// (brighter or darker); the contrast narrows it, never widens it past 60 dB.
//
// Both levels followed are robust and smooth, so the colours neither pump
// with the keying nor jump at a crash of static: the floor is the lower
// quartile of each line's columns, the median of the last second of lines;
// the peak is the 90th percentile of the last two seconds of lines'
// strongest columns, followed at once upwards and at most 5 dB a second
// downwards. Lines of digital silence count for neither, and are background.
#include <cstddef>
#include <vector>

#include "machine/radio/waterfall_analysis.h"

namespace machine {

class WaterfallColourScale {
 public:
  // The widest span: 60 dB at the least contrast, 30 dB at the most.
  static constexpr double max_range_db = 60.0;
  static constexpr double min_range_db = 30.0;
  static constexpr double range_step_db = 5.0;
  // Over a noise floor that the peak is near, the span reaches from below the
  // floor to the peak, but is no narrower than the widest less this (and
  // never under least_range_db): a weak signal is bright, noise alone is not.
  static constexpr double floor_range_give_db = 20.0;
  static constexpr double least_range_db = 20.0;
  static constexpr double max_level_db = 30.0;   // either way
  static constexpr double level_step_db = 3.0;
  static constexpr double below_floor_db = 6.0;   // the floor lies just above the background
  static constexpr size_t floor_lines = 25;
  static constexpr size_t peak_lines = 50;
  static constexpr double peak_release_db_per_line = 0.2;

  // Colour 0 (the background) at bottom_db and below, the brightest at
  // bottom_db + range_db and above.
  struct Span {
    double bottom_db = 0;
    double range_db = max_range_db;
    // Where a level lies in the span, 0 to 1 (0 for the analysis's silence).
    double position(double db) const;
  };

  // Follows one more line of `columns` levels in dB.
  void follow(const float* column_db, size_t columns);
  // The levels followed (the analysis's silence before any line has come).
  double floor_db() const { return floor_db_; }
  double peak_db() const { return peak_db_; }

  // The span for that floor and peak at the operator's settings.
  Span span(double floor_db, double peak_db) const;
  Span span() const { return span(floor_db_, peak_db_); }

  // The mouse wheel's notches: more level shows everything brighter (the
  // span moved down), more contrast narrows the span (range_db() the widest
  // it is now).
  void change_level(int steps);
  void change_contrast(int steps);
  double level_db() const { return level_db_; }
  double range_db() const { return range_db_; }

 private:
  // The last values of a per-line figure, and a percentile of them.
  class Recent {
   public:
    explicit Recent(size_t capacity) : capacity_(capacity) {}
    void add(double v);
    double percentile(double q);

   private:
    size_t capacity_;
    size_t next_ = 0;
    std::vector<double> values_, sorted_;
  };

  Recent line_floors_{floor_lines};
  Recent line_peaks_{peak_lines};
  std::vector<float> sorted_;   // room for finding a line's quartile
  double floor_db_ = WaterfallAnalysis::floor_db;
  double peak_db_ = WaterfallAnalysis::floor_db;
  bool have_peak_ = false;
  double level_db_ = 0;
  double range_db_ = max_range_db;
};

}  // namespace machine
