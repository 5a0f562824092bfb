#include "machine/imaging/waterfall_colour_scale.h"

#include <algorithm>
#include <cmath>

namespace machine {

namespace {
constexpr double floor_percentile = 0.5;
constexpr double peak_percentile = 0.9;  // a crash of static a few lines long is passed over
}  // namespace

void WaterfallColourScale::Recent::add(double v) {
  if (values_.size() < capacity_) {
    values_.push_back(v);
    return;
  }
  values_[next_] = v;
  next_ = (next_ + 1) % capacity_;
}

double WaterfallColourScale::Recent::percentile(double q) {
  sorted_ = values_;
  const auto at = sorted_.begin() + std::lround(q * static_cast<double>(sorted_.size() - 1));
  std::nth_element(sorted_.begin(), at, sorted_.end());
  return *at;
}

double WaterfallColourScale::Span::position(double db) const {
  if (db <= WaterfallAnalysis::floor_db) return 0.0;   // silence is the background
  const double v = (db - bottom_db) / range_db;
  return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0;
}

void WaterfallColourScale::follow(const float* column_db, size_t columns) {
  if (columns == 0) return;
  sorted_.assign(column_db, column_db + columns);
  for (float& db : sorted_)
    if (!std::isfinite(db)) db = WaterfallAnalysis::floor_db;
  const auto quartile = sorted_.begin() + static_cast<ptrdiff_t>(columns / 4);
  std::nth_element(sorted_.begin(), quartile, sorted_.end());
  const double line_floor = *quartile;
  const double line_peak = *std::max_element(quartile, sorted_.end());
  // Digital silence (or a rate that holds none of the columns) says nothing
  // of the signal's level nor of the noise.
  if (line_peak <= WaterfallAnalysis::floor_db) return;
  line_peaks_.add(line_peak);
  const double peak = line_peaks_.percentile(peak_percentile);
  peak_db_ = have_peak_ ? std::max(peak, peak_db_ - peak_release_db_per_line) : peak;
  have_peak_ = true;
  // A line holding only a clean signal's leakage has no floor.
  if (line_floor <= WaterfallAnalysis::floor_db) return;
  line_floors_.add(line_floor);
  floor_db_ = line_floors_.percentile(floor_percentile);
}

WaterfallColourScale::Span WaterfallColourScale::span(double floor_db, double peak_db) const {
  Span s;
  s.bottom_db = std::max(floor_db - below_floor_db, peak_db - range_db_);
  const double narrowest = std::max(range_db_ - floor_range_give_db, least_range_db);
  s.range_db = std::clamp(peak_db - s.bottom_db, narrowest, range_db_);
  s.bottom_db -= level_db_;
  return s;
}

void WaterfallColourScale::change_level(int steps) {
  level_db_ = std::clamp(level_db_ + steps * level_step_db, -max_level_db, max_level_db);
}

void WaterfallColourScale::change_contrast(int steps) {
  range_db_ = std::clamp(range_db_ - steps * range_step_db, min_range_db, max_range_db);
}

}  // namespace machine
