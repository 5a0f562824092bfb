#include "machine/reader/column_tracker.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace machine::reader {

namespace {
// Scaling: the noise's level is the median darkness around, raised by the
// noise's spread (the median less the lower quartile) times spread_weight,
// and the ink's the 97th percentile; with less between them than
// min_contrast, there is nothing to read. Nor is there in noise alone: its
// levels grow rarer the darker they are, while ink heaps up near its own
// level, so the commonest darkness within ink_band of the ink's level must
// be min_heap times as common as the rarest pair of darknesses between it
// and the noise's.
constexpr int min_contrast = 4;
constexpr double floor_share = 0.50;
constexpr double quartile_share = 0.25;
constexpr double lightest_share = 0.05;
constexpr double min_light_share = 0.25;
constexpr double spread_weight = 1.0;
constexpr int ink_band = 2;
constexpr double min_heap = 2.0;
constexpr double ink_share = 0.97;
constexpr int max_fade_spread = 0;
// A one-level stroke is taken as continued when a level beside it in the
// neighbouring columns is at least this share of its darkness.
constexpr double stroke_support = 0.5;
// The boundary is trusted with this much ink in its window, and when the
// touching ink across it is this much below the period's mean.
constexpr double min_ink_share = 0.04;
constexpr double min_dip = 0.3;
// A step inside a glyph: at most this much of a level a column.
constexpr double max_glide = 0.35;
// A boundary more than far_step levels from the one followed is taken once
// it has been found for far_columns columns running.
constexpr double far_step = 1.5;
constexpr int far_columns = 12;
constexpr float blank_ink = 0.5f;
// Touching ink is smoothed over neighbouring positions with these weights;
// the positions within this share of the way from its least to its mean
// are the blank band around the boundary, which lies in its middle (a font
// with blank rows at both ends has them all there).
constexpr double smoothing[] = {1, 2, 4, 2, 1};
constexpr double band_share = 0.15;
// With this many gaps in the window, they place the boundary; touching ink
// counts beside them with this weight.
constexpr int min_gaps = 3;
constexpr double touching_weight = 0.5;
}  // namespace

void ColumnTracker::add_level(int darkness, int64_t cycles) {
  levels_.push_back(Level{static_cast<uint8_t>(std::clamp(darkness, 0, 15)), cycles, 0.0f, false, false});
  for (; scaled_ < end() - scale_half_window; ++scaled_) scale_one(scaled_);
  emit_while(scaled_ - phase_half_window);
  trim();
}

void ColumnTracker::finish() {
  for (; scaled_ < end(); ++scaled_) scale_one(scaled_);
  emit_while(end());
}

void ColumnTracker::count(int darkness, int change) {
  histogram_[darkness] += change;
  for (RunningPercentile* p : {&median_, &quartile_, &ink_level_, &lightest_}) p->counted(darkness, change);
}

void ColumnTracker::count_near(int darkness, int change) {
  near_histogram_[darkness] += change;
  near_ink_.counted(darkness, change);
}

void ColumnTracker::scale_one(int64_t n) {
  const int64_t lo = std::max<int64_t>(base_, n - scale_half_window);
  const int64_t hi = std::min<int64_t>(end(), n + scale_half_window + 1);
  for (; hist_hi_ < hi; ++hist_hi_) count(at(hist_hi_).darkness, 1);
  for (; hist_lo_ < lo; ++hist_lo_) count(at(hist_lo_).darkness, -1);
  const int64_t near_lo = std::max<int64_t>(base_, n - fade_half_window);
  const int64_t near_hi = std::min<int64_t>(end(), n + fade_half_window + 1);
  for (; near_hi_ < near_hi; ++near_hi_) count_near(at(near_hi_).darkness, 1);
  for (; near_lo_ < near_lo; ++near_lo_) count_near(at(near_lo_).darkness, -1);
  auto percentile_of = [](const int* histogram, int total, double share) {
    const int wanted = static_cast<int>(share * (total - 1));
    int seen = 0;
    for (int d = 0; d < 16; ++d) {
      seen += histogram[d];
      if (seen > wanted) return d;
    }
    return 15;
  };
  const int total = static_cast<int>(hist_hi_ - hist_lo_);
  int median = median_.at(histogram_, total, floor_share), quartile = quartile_.at(histogram_, total, quartile_share);
  const int ink = ink_level_.at(histogram_, total, ink_share);
  // Where ink covers more than half the levels around (a bold font's
  // glyphs, close together), the median is ink's: the noise's level is
  // then taken from the levels nearer the lightest than the ink, on a
  // quiet band (where those do not spread); in noise, such a window is
  // left unread, as noise alone might look the same.
  const int dense_from = (lightest_.at(histogram_, total, lightest_share) + ink + 1) / 2;
  if (median >= dense_from) {
    int lighter = 0;
    for (int d = 0; d < dense_from; ++d) lighter += histogram_[d];
    // Glyphs, however bold, leave a good share of the levels light; a held tone hardly any.
    if (lighter > 0 && lighter >= min_light_share * total) {
      const int light_median = percentile_of(histogram_, lighter, floor_share);
      const int light_quartile = percentile_of(histogram_, lighter, quartile_share);
      if (light_median - light_quartile <= max_fade_spread) median = light_median, quartile = light_quartile;
    }
  }
  const int near_ink = near_ink_.at(near_histogram_, static_cast<int>(near_hi_ - near_lo_), ink_share);
  const int spread = median - quartile;
  const float noise = static_cast<float>(median) + static_cast<float>(spread_weight) * static_cast<float>(spread);
  int heap = 0;
  for (int d = std::max(0, ink - ink_band); d < 16; ++d) heap = std::max(heap, histogram_[d]);
  double valley = heap;
  for (int d = static_cast<int>(std::ceil(noise)); d + 1 < ink - ink_band; ++d)
    valley = std::min(valley, 0.5 * (histogram_[d] + histogram_[d + 1]));
  Level& level = at(n);
  level.quiet = spread <= max_fade_spread;
  level.signal = static_cast<float>(ink) - noise >= min_contrast && heap >= min_heap * valley;
  // In a fade the ink is scaled to its own level nearby, but never to less
  // than the contrast a signal needs; only where the noise is weak enough
  // (its spread small) for so few levels to show the ink's.
  const float ink_level = level.signal && spread <= max_fade_spread
                              ? std::clamp(static_cast<float>(near_ink), noise + static_cast<float>(min_contrast), static_cast<float>(ink))
                              : static_cast<float>(ink);
  level.ink = level.signal ? std::clamp((static_cast<float>(level.darkness) - noise) / (ink_level - noise), 0.0f, 1.0f) : 0.0f;
  // A one-level stroke (a peak in its column, with ink beside it in the
  // next column or the last) reaches less darkness than a thick one, and
  // in a fade far less while thick strokes stay at full: on a quiet band it
  // is full ink once it stands the contrast a signal needs above the noise.
  if (level.signal && level.quiet && n > base_ && n + 1 < end()) {
    const int d = level.darkness;
    const int beside = std::max(n - column_rows >= base_ ? at(n - column_rows).darkness : 0,
                                n + column_rows < end() ? at(n + column_rows).darkness : 0);
    const bool peak = d > at(n - 1).darkness && d > at(n + 1).darkness;
    const bool continued = static_cast<float>(beside) >= stroke_support * static_cast<float>(d) && static_cast<float>(beside) > noise;
    if (peak && continued)
      level.ink = std::max(level.ink, std::clamp((static_cast<float>(d) - noise) / static_cast<float>(min_contrast), 0.0f, 1.0f));
  }

  // A gap of a column or more between inked levels: where ink stopped and where it began again.
  if (level.ink >= blank_ink) {
    if (last_ink_ >= 0 && n - last_ink_ > column_rows) gaps_.push_back(Gap{last_ink_, n});
    last_ink_ = n;
  }
}

void ColumnTracker::move_phase_window(int64_t centre) {
  // Level m's pair is (m, m + 1): both must be scaled.
  const int64_t lo = std::max<int64_t>(base_, centre - phase_half_window);
  const int64_t hi = std::min<int64_t>(scaled_ - 1, centre + phase_half_window + 1);
  auto add = [&](int64_t m, double sign) {
    touching_[m % column_rows] += sign * static_cast<double>(at(m).ink) * static_cast<double>(at(m + 1).ink);
    ink_sum_ += sign * at(m).ink;
  };
  // Rounding adds up in sums kept for hours: they are made afresh now and then.
  if (++phase_moves_ >= 4096 || lo >= phase_hi_ || hi <= phase_lo_) {
    phase_moves_ = 0;
    std::fill(std::begin(touching_), std::end(touching_), 0.0);
    ink_sum_ = 0;
    for (int64_t m = lo; m < hi; ++m) add(m, 1);
    phase_lo_ = lo;
    phase_hi_ = hi;
    return;
  }
  for (; phase_hi_ < hi; ++phase_hi_) add(phase_hi_, 1);
  for (; phase_lo_ < lo; ++phase_lo_) add(phase_lo_, -1);
}

float ColumnTracker::ink_at(int64_t n) { return n >= base_ && n < scaled_ ? at(n).ink : 0.0f; }

void ColumnTracker::emit_while(int64_t ready_limit) {
  const bool final = ready_limit == end();
  // A column is taken out once the levels its phase window needs are scaled.
  while (next_start_ + column_rows + frame_below < static_cast<double>(ready_limit) ||
         (final && next_start_ + column_rows / 2.0 < static_cast<double>(end()))) {
    const auto centre = static_cast<int64_t>(std::floor(next_start_ + column_rows / 2.0));
    double boundary = 0;
    // The boundary moves a level in tens of columns: it is found afresh every other column.
    if (centre - last_centre_ >= 2 * column_rows || centre < last_centre_) {
      last_found_ = find_boundary(centre, last_boundary_);
      last_centre_ = centre;
    }
    boundary = last_boundary_;
    if (last_found_) {
      double delta = std::remainder(boundary - next_start_, static_cast<double>(column_rows));
      // A boundary far from the one followed is taken only once it has been
      // found so for a while: the sender's clock moves the boundary a level
      // in tens of columns, while a window with few gaps (a bold font's
      // glyphs fill every row and touch) may point elsewhere for a word.
      if (locked_ && std::fabs(delta) > far_step) {
        const bool same = far_run_ > 0 && std::fabs(std::remainder(boundary - far_boundary_, static_cast<double>(column_rows))) <= far_step;
        far_run_ = same ? far_run_ + 1 : 1;
        far_boundary_ = boundary;
        if (far_run_ < far_columns) delta = 0;
      } else {
        far_run_ = 0;
      }
      // The first boundary after a while without one is taken at once.
      if (locked_ && blank_run_ < 2) delta = std::clamp(delta, -max_glide, max_glide);
      next_start_ = std::max(next_start_ + delta, static_cast<double>(base_));
      locked_ = true;
      untrusted_run_ = 0;
    } else if (++untrusted_run_ > 2 * phase_half_window / column_rows) {
      locked_ = false;
    }
    // Taken at the nearest level: a mix of two would blur a one-row stroke into two faint ones.
    const double start = std::round(next_start_);
    SentColumn column;
    float strongest = 0;
    for (int i = 0; i < frame_rows; ++i) {
      column.ink[static_cast<size_t>(i)] = ink_at(static_cast<int64_t>(start) + i - frame_below);
      if (i >= frame_below && i < frame_below + column_rows) strongest = std::max(strongest, column.ink[static_cast<size_t>(i)]);
    }
    const auto first = std::clamp(static_cast<int64_t>(std::floor(next_start_)), base_, end() - 1);
    column.cycles = at(first).cycles;
    column.signal = at(std::clamp(centre, base_, end() - 1)).signal;
    column.quiet = at(std::clamp(centre, base_, end() - 1)).quiet;
    blank_run_ = strongest < blank_ink ? blank_run_ + 1 : 0;
    ready_.push_back(column);
    next_start_ += column_rows;
  }
}

// The boundary near level `centre`, modulo 14 (a column's first level), when
// the levels around show it. Two signs: ink begins again after a gap at a
// glyph's lowest row and stops before one at its highest, so the boundary
// lies where those beginnings are lowest and those ends highest in the
// column (this finds it for fonts that fill all 14 rows); and touching ink
// is rarest across it (this places it in the middle of a font's blank rows).
// Without enough gaps the second sign alone: the middle of the band where
// touching ink is least.
bool ColumnTracker::find_boundary(int64_t centre, double& boundary) {
  move_phase_window(centre);
  // Position j is the pair of levels j and j + 1 of the period.
  double touching[column_rows], touching_mean = 0;
  for (int j = 0; j < column_rows; ++j) {
    touching[j] = 0;
    for (int k = -2; k <= 2; ++k) touching[j] += smoothing[k + 2] * touching_[(j + k + column_rows) % column_rows];
    touching_mean += touching[j] / column_rows;
  }
  while (!gaps_.empty() && gaps_.front().begins < centre - phase_half_window) gaps_.pop_front();
  int gaps = 0;
  for (const Gap& g : gaps_) gaps += g.begins <= centre + phase_half_window;

  if (gaps >= min_gaps) {
    // Where the beginnings and ends fall in the period (at whole levels,
    // the even places of the half-level grid the boundary is sought on).
    constexpr int halves = 2 * column_rows, levels = column_rows;
    int begin_of[levels] = {}, end_of[levels] = {};
    for (auto g = gaps_.begin(); g != gaps_.begin() + gaps; ++g) {
      ++begin_of[g->begins % levels];
      ++end_of[g->ends_after % levels];
    }
    // Each boundary b: the square roots of the rows of the beginnings above
    // the bottom and of the ends below the top (in half rows). A level lying
    // across the boundary, half in each column, is as far from it as can be.
    // On a quiet band roots rather than squares: the few glyphs that begin
    // or stop well inside a column (a T's first column, an L's last) must
    // not outweigh the many that reach its ends; squared, they pulled the
    // boundary off for whole words in a font whose glyphs fill all 14 rows.
    // In noise, where gaps are fewer and less sure, squares.
    // Whole numbers throughout (the roots scaled and rounded), so that the
    // sums are exact in any order (in floats: a window's few hundred gaps
    // keep them far below 2^24): each level's count against a table of its
    // rows' cost for every boundary, all boundaries at once.
    constexpr int lanes = 8, blocks = (halves + lanes - 1) / lanes;
    typedef float Lanes __attribute__((vector_size(lanes * sizeof(float))));
    struct RiseCosts {
      float up[2][levels][blocks * lanes], stop[2][levels][blocks * lanes];   // [quiet]
      // 16 times the square root of rows, rounded: the k whose (k - 1/2)^2
      // <= 256 rows < (k + 1/2)^2 (never a tie, rows being whole).
      static constexpr int scaled_root(int rows) {
        int k = 0;
        while (4 * k * k + 4 * k + 1 <= 1024 * rows) ++k;
        return k;
      }
      constexpr RiseCosts() : up(), stop() {
        for (int b = 0; b < halves; ++b)
          for (int l = 0; l < levels; ++l) {
            const int rise = (2 * l - b + halves) % halves;
            const int stop_rows = rise == halves - 1 ? halves - 1 : halves - 2 - rise;
            const int up_rows = rise == halves - 1 ? halves - 1 : rise;
            up[0][l][b] = static_cast<float>(up_rows * up_rows);
            stop[0][l][b] = static_cast<float>(stop_rows * stop_rows);
            up[1][l][b] = static_cast<float>(scaled_root(up_rows));
            stop[1][l][b] = static_cast<float>(scaled_root(stop_rows));
          }
      }
    };
    static constexpr RiseCosts rise_costs;
    const bool quiet = at(std::clamp(centre, base_, std::max(base_, scaled_ - 1))).quiet;
    Lanes costs[blocks] = {};
    for (int l = 0; l < levels; ++l) {
      if (begin_of[l] == 0 && end_of[l] == 0) continue;
      const auto begins = static_cast<float>(begin_of[l]), ends = static_cast<float>(end_of[l]);
      for (int k = 0; k < blocks; ++k) {
        Lanes up, stop;
        std::memcpy(&up, rise_costs.up[quiet][l] + k * lanes, sizeof up);
        std::memcpy(&stop, rise_costs.stop[quiet][l] + k * lanes, sizeof stop);
        costs[k] += begins * up + ends * stop;
      }
    }
    float cost_of[blocks * lanes];
    std::memcpy(cost_of, costs, sizeof cost_of);
    double gap_cost[halves], mean = 0;
    for (int b = 0; b < halves; ++b) {
      gap_cost[b] = static_cast<double>(cost_of[b]) / 4;
      mean += gap_cost[b] / halves;
    }
    // On a quiet band, touching ink counts only where it is rarer than its
    // mean: there the gaps are sure, and a font whose glyphs reach the top
    // row smears ink across the boundary as strokes crossing it would.
    const double most_touching = quiet ? 1.0 : std::numeric_limits<double>::infinity();
    double best = std::numeric_limits<double>::infinity();
    for (int half = 0; half < halves; ++half) {
      // Touching across boundary b is pair b - 1 (b - 1 and b); at a half level, between two pairs.
      const int pair = (half / 2 - 1 + column_rows) % column_rows;
      const double across = half % 2 == 0 ? touching[pair] : 0.5 * (touching[pair] + touching[(pair + 1) % column_rows]);
      const double total = gap_cost[half] / std::max(mean, 1e-9) + touching_weight * std::min(most_touching, across / std::max(touching_mean, 1e-9));
      if (total < best) best = total, boundary = half / 2.0;
    }
    return true;
  }
  const int least = static_cast<int>(std::min_element(touching, touching + column_rows) - touching);
  const double window = static_cast<double>(phase_hi_ - phase_lo_);
  if (window <= 0 || ink_sum_ < min_ink_share * window || touching[least] > (1 - min_dip) * touching_mean) return false;
  const double band = touching[least] + band_share * (touching_mean - touching[least]);
  int low = least, high = least;
  auto value = [&](int j) { return touching[(j % column_rows + column_rows) % column_rows]; };
  while (high - low < column_rows - 1 && value(low - 1) <= band) --low;
  while (high - low < column_rows - 1 && value(high + 1) <= band) ++high;
  boundary = (low + high) / 2.0 + 1;   // inside the band's middle pair
  return true;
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
