#include "machine/reader/column_tracker.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace machine::reader {

namespace {
// Scaling: the noise's level is the median darkness around, the ink's the
// 97th percentile; with less between them than this, there is nothing to read.
constexpr int min_contrast = 4;
constexpr double floor_share = 0.50;
constexpr double ink_share = 0.97;
// The phase is trusted with this much ink in its window, and this
// concentration of it (the phasor sum's length over the ink).
constexpr double min_ink_share = 0.04;
constexpr double min_concentration = 0.15;
// A step inside a glyph: at most this much of a level a column.
constexpr double max_glide = 0.35;
constexpr float blank_ink = 0.5f;
}  // namespace

ColumnTracker::ColumnTracker() {
  for (int k = 0; k < column_rows; ++k)
    phasors_[k] = std::polar(1.0, 2 * std::numbers::pi * k / column_rows);
}

void ColumnTracker::add_level(int darkness, int64_t cycles) {
  levels_.push_back(Level{static_cast<uint8_t>(std::clamp(darkness, 0, 15)), cycles, 0.0f, false});
  scale_up_to(end() - scale_half_window, false);
  emit_while(scaled_ - phase_half_window);
  trim();
}

void ColumnTracker::finish() {
  scale_up_to(end(), true);
  emit_while(end());
}

void ColumnTracker::scale_up_to(int64_t limit, bool final) {
  while (scaled_ < limit) {
    scale_one(scaled_);
    ++scaled_;
  }
  (void)final;
}

void ColumnTracker::scale_one(int64_t n) {
  const int64_t lo = std::max<int64_t>(base_, n - scale_half_window);
  const int64_t hi = std::min<int64_t>(end(), n + scale_half_window + 1);
  while (hist_hi_ < hi) ++histogram_[at(hist_hi_++).darkness];
  while (hist_lo_ < lo) {
    if (hist_lo_ >= base_) --histogram_[at(hist_lo_).darkness];
    ++hist_lo_;
  }
  const int total = static_cast<int>(hist_hi_ - hist_lo_);
  auto percentile = [&](double share) {
    const int wanted = static_cast<int>(share * (total - 1));
    int seen = 0;
    for (int d = 0; d < 16; ++d) {
      seen += histogram_[d];
      if (seen > wanted) return d;
    }
    return 15;
  };
  const int noise = percentile(floor_share), ink = percentile(ink_share);
  Level& level = at(n);
  level.signal = ink - noise >= min_contrast;
  level.ink = level.signal ? std::clamp(static_cast<float>(level.darkness - noise) / static_cast<float>(ink - noise), 0.0f, 1.0f)
                           : 0.0f;
}

void ColumnTracker::move_phase_window(int64_t centre) {
  const int64_t lo = std::max<int64_t>(base_, centre - phase_half_window);
  const int64_t hi = std::min<int64_t>(scaled_, centre + phase_half_window + 1);
  // Rounding adds up in sums kept for hours: they are made afresh now and then.
  if (++phase_moves_ >= 4096 || lo >= phase_hi_ || hi <= phase_lo_) {
    phase_moves_ = 0;
    phasor_sum_ = 0;
    ink_sum_ = 0;
    for (int64_t m = lo; m < hi; ++m) {
      phasor_sum_ += static_cast<double>(at(m).ink) * phasors_[m % column_rows];
      ink_sum_ += at(m).ink;
    }
    phase_lo_ = lo;
    phase_hi_ = hi;
    return;
  }
  for (; phase_hi_ < hi; ++phase_hi_) {
    phasor_sum_ += static_cast<double>(at(phase_hi_).ink) * phasors_[phase_hi_ % column_rows];
    ink_sum_ += at(phase_hi_).ink;
  }
  for (; phase_lo_ < lo; ++phase_lo_) {
    phasor_sum_ -= static_cast<double>(at(phase_lo_).ink) * phasors_[phase_lo_ % column_rows];
    ink_sum_ -= at(phase_lo_).ink;
  }
}

float ColumnTracker::ink_at(double position) {
  const double k = std::floor(position);
  const auto n = static_cast<int64_t>(k);
  const float f = static_cast<float>(position - k);
  auto value = [&](int64_t m) { return m >= base_ && m < scaled_ ? at(m).ink : 0.0f; };
  return value(n) * (1 - f) + value(n + 1) * f;
}

void ColumnTracker::emit_while(int64_t ready_limit) {
  // A column is taken out once the levels its phase window needs are scaled.
  while (next_start_ + column_rows + frame_below < static_cast<double>(ready_limit) ||
         (ready_limit == end() && scaled_ == end() && next_start_ + column_rows / 2.0 < static_cast<double>(end()))) {
    const auto centre = static_cast<int64_t>(std::floor(next_start_ + column_rows / 2.0));
    if (centre >= end()) break;
    move_phase_window(centre);
    const double window = static_cast<double>(phase_hi_ - phase_lo_);
    const double length = std::abs(phasor_sum_);
    if (window > 0 && ink_sum_ >= min_ink_share * window && length >= min_concentration * ink_sum_) {
      const double ink_centre = std::arg(phasor_sum_) / (2 * std::numbers::pi) * column_rows;
      double delta = std::remainder(ink_centre - (column_rows - 1) / 2.0 - next_start_, static_cast<double>(column_rows));
      if (blank_run_ < 2) delta = std::clamp(delta, -max_glide, max_glide);
      next_start_ += delta;
      if (next_start_ < static_cast<double>(base_)) next_start_ = static_cast<double>(base_);
    }
    SentColumn column;
    float strongest = 0;
    for (int i = 0; i < frame_rows; ++i) {
      column.ink[static_cast<size_t>(i)] = ink_at(next_start_ + i - frame_below);
      strongest = std::max(strongest, column.ink[static_cast<size_t>(i)]);
    }
    const auto first = std::clamp(static_cast<int64_t>(std::floor(next_start_)), base_, end() - 1);
    column.cycles = at(first).cycles;
    column.signal = at(std::clamp(centre, base_, end() - 1)).signal;
    blank_run_ = strongest < blank_ink ? blank_run_ + 1 : 0;
    ready_.push_back(column);
    next_start_ += column_rows;
  }
}

void ColumnTracker::trim() {
  // Kept: what the next column's frame and phase window may still reach.
  const int64_t keep_from = static_cast<int64_t>(next_start_) - phase_half_window - 2 * column_rows;
  const int64_t drop = std::min<int64_t>(keep_from, std::min(hist_lo_, phase_lo_)) - base_;
  if (drop < 4096) return;
  levels_.erase(levels_.begin(), levels_.begin() + drop);
  base_ += drop;
}

}  // namespace machine::reader
