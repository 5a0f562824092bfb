#include "machine/reader/text_reader.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace machine::reader {

namespace {
// A column holds ink when its blurred ink reaches this somewhere.
constexpr float ink_level = 0.3f;
// What reading one more glyph costs, against leaving its ink unread, in
// squared ink; in noise, whose specks a glyph may be read from, this more.
// On a quiet band less, so that a font's dot of a pixel or two is read.
constexpr float glyph_charge = 3.0f;
constexpr float glyph_charge_quiet = 1.5f;
constexpr float noise_charge = 1.0f;
// What cutting an ink run in two costs on a quiet band, where touching
// glyphs are rarer than a bold glyph the templates fit less well than a few
// narrow ones would (in noise, specks join glyphs into runs to be cut).
constexpr float cut_charge = 2.0f;
// A glyph read is put to the classifier only where another character's
// template fitted it within this much of the best (in squared ink): where
// the templates are sure, it would not overrule them.
constexpr float classify_within = 2.0f;
// Ink a glyph is read from: its template explains at least this share of it;
// in noise, whose specks the template cannot explain, less (as much as the
// classifier needs to be asked).
constexpr float min_explained_quiet = 0.6f;
constexpr float min_explained_noisy = 0.5f;
// Ink runs joined into one glyph: at most this wide together, one of them
// at most this narrow; runs at least this wide may be split inside.
constexpr int max_joined_width = 9;
constexpr int max_joined_part = 3;
constexpr int min_split_width = 8;
// A narrower run may lose this many columns at either end (noise beside a glyph).
constexpr int max_trim = 2;
constexpr float trim_share = 0.5f;
constexpr int max_units_joined = 3;
// A stretch is read once it has gathered this many columns (at the widest gap in it).
constexpr size_t max_chunk_columns = 300;
constexpr size_t pitch_samples = 31;

// Only the column's own 14 rows count: the frame's margins hold its neighbours' ends.
bool holds_ink(const SentColumn& column) {
  if (!column.signal) return false;
  float blurred[column_rows];
  blur_rows(column.ink.data() + frame_below, blurred, column_rows);
  return *std::max_element(blurred, blurred + column_rows) >= ink_level;
}
}  // namespace

const ReadLine* TextReader::last_line() const {
  if (!current_.text.empty()) return &current_;
  return lines_.empty() ? nullptr : &lines_.back();
}

void TextReader::add_column(const std::array<uint8_t, column_rows>& darkness, int64_t cycles) {
  for (int r = 0; r < column_rows; ++r) tracker_.add_level(darkness[static_cast<size_t>(r)], cycles);
  for (const SentColumn& c : tracker_.columns()) take(c);
  tracker_.columns().clear();
}

void TextReader::finish() {
  tracker_.finish();
  for (const SentColumn& c : tracker_.columns()) take(c);
  tracker_.columns().clear();
  if (chunk_has_ink_) read_chunk(chunk_.size());
  chunk_.clear();
  chunk_ink_.clear();
  end_line();
}

void TextReader::take(const SentColumn& column) {
  const bool ink = holds_ink(column);
  if (!chunk_has_ink_ && !ink) {
    // Blank columns before any ink are not kept.
    ++chunk_first_;
    ++gap_;
    if (gap_ >= line_pause_columns) end_line();
    return;
  }
  chunk_.push_back(column);
  chunk_ink_.push_back(ink);
  chunk_has_ink_ = true;
  gap_ = ink ? 0 : gap_ + 1;
  const int flush_gap = std::max(8, static_cast<int>(std::ceil(2.2 * pitch_)));
  if (gap_ >= flush_gap) {
    read_chunk(chunk_.size() - static_cast<size_t>(gap_));
  } else if (chunk_.size() >= max_chunk_columns) {
    // A long stretch without a word's gap: read it up to its widest gap.
    size_t best = chunk_.size() - 12, best_gap = 0, run = 0;
    for (size_t k = chunk_.size() / 3; k < chunk_.size() - 12; ++k) {
      run = chunk_ink_[k] ? 0 : run + 1;
      if (run > best_gap) best_gap = run, best = k + 1 - run;
    }
    read_chunk(best);
  }
}

// Reads chunk_[0, count) and lets it go.
void TextReader::read_chunk(size_t count) {
  const int n = static_cast<int>(count);
  // The ink runs, and where glyphs may begin and end.
  std::vector<int> unit_of(count, -1);
  std::vector<std::pair<int, int>> units;
  for (int k = 0; k < n; ++k) {
    if (!chunk_ink_[static_cast<size_t>(k)]) continue;
    if (k == 0 || !chunk_ink_[static_cast<size_t>(k - 1)]) units.emplace_back(k, k);
    units.back().second = k + 1;
    unit_of[static_cast<size_t>(k)] = static_cast<int>(units.size()) - 1;
  }
  // Each column's cost unread, summed: a span whose own ink costs less unread
  // than a glyph's charge is never better read (the match's cost is never
  // below nothing), so it is not matched at all; in noise most are such.
  std::vector<float> unread(count + 1, 0.0f);
  for (int k = 0; k < n; ++k)
    unread[static_cast<size_t>(k + 1)] = unread[static_cast<size_t>(k)] + GlyphMatcher::blank_cost(&chunk_[static_cast<size_t>(k)].ink, 1);
  std::vector<bool> may_start(count + 1, false), may_end(count + 1, false);
  for (const auto& [first, end] : units) {
    may_start[static_cast<size_t>(first)] = true;
    may_end[static_cast<size_t>(end)] = true;
    if (end - first >= min_split_width)
      for (int k = first + 1; k < end; ++k) may_start[static_cast<size_t>(k)] = may_end[static_cast<size_t>(k)] = true;
    // Only columns weaker than the run's strongest by far are left unread.
    const auto ink_of = [&](int k) { return unread[static_cast<size_t>(k + 1)] - unread[static_cast<size_t>(k)]; };
    float strongest = 0;
    for (int k = first; k < end; ++k) strongest = std::max(strongest, ink_of(k));
    for (int t = 1; t <= max_trim && end - first > t + 1 && ink_of(first + t - 1) < trim_share * strongest; ++t)
      may_start[static_cast<size_t>(first + t)] = true;
    for (int t = 1; t <= max_trim && end - first > t + 1 && ink_of(end - t) < trim_share * strongest; ++t)
      may_end[static_cast<size_t>(end - t)] = true;
  }

  // The cheapest reading of columns [0, k), by dynamic programming.
  const float infinity = std::numeric_limits<float>::infinity();
  std::vector<float> best(count + 1, infinity);
  std::vector<int> from(count + 1, -1);
  std::vector<char> read(count + 1, 0), reach_of(count + 1, 0);
  std::vector<float> lead_of(count + 1, 0);
  std::vector<FrameColumn> span;
  best[0] = 0;
  for (int k = 0; k < n; ++k) {
    if (best[static_cast<size_t>(k)] == infinity) continue;
    const float skip = best[static_cast<size_t>(k)] + unread[static_cast<size_t>(k + 1)] - unread[static_cast<size_t>(k)];
    if (skip < best[static_cast<size_t>(k + 1)]) {
      best[static_cast<size_t>(k + 1)] = skip;
      from[static_cast<size_t>(k + 1)] = k;
      read[static_cast<size_t>(k + 1)] = 0;
    }
    if (!may_start[static_cast<size_t>(k)]) continue;
    // The cheapest known way to each end from here: a path already found to
    // some end between, then the columns after it unread. A span is matched
    // only when a glyph's charge alone leaves room below it.
    float reached = best[static_cast<size_t>(k)] - unread[static_cast<size_t>(k)];
    const bool starts_inside = k > 0 && unit_of[static_cast<size_t>(k)] >= 0 && unit_of[static_cast<size_t>(k)] == unit_of[static_cast<size_t>(k - 1)];
    // A glyph begun here: its charge, in noise more, and on a quiet band inside an ink run the cut's.
    const bool quiet = chunk_[static_cast<size_t>(k)].quiet;
    const float charge = quiet ? glyph_charge_quiet + (starts_inside ? cut_charge : 0.0f) : glyph_charge + noise_charge;
    for (int e = k + 1; e <= std::min(n, k + matcher_.widest_match()); ++e) {
      reached = std::min(reached, best[static_cast<size_t>(e)] - unread[static_cast<size_t>(e)]);
      if (!may_end[static_cast<size_t>(e)]) continue;
      const int first_unit = unit_of[static_cast<size_t>(k)], last_unit = unit_of[static_cast<size_t>(e - 1)];
      if (last_unit - first_unit + 1 > max_units_joined) break;
      if (last_unit > first_unit) {
        int narrowest = n;
        for (int u = first_unit; u <= last_unit; ++u) narrowest = std::min(narrowest, units[static_cast<size_t>(u)].second - units[static_cast<size_t>(u)].first);
        if (e - k > max_joined_width || narrowest > max_joined_part) continue;
      }
      // Nor is a span whose end is already reached for less than a glyph's charge from here.
      if (best[static_cast<size_t>(k)] + charge >= unread[static_cast<size_t>(e)] + reached) continue;
      span.clear();
      for (int c = k; c < e; ++c) span.push_back(chunk_[static_cast<size_t>(c)].ink);
      // A span cut out of a wide run, where every column may begin or end a
      // glyph, is matched at its own width: its neighbours try the others.
      const bool cut = k > 0 && e < n && unit_of[static_cast<size_t>(k)] >= 0 && unit_of[static_cast<size_t>(k)] == unit_of[static_cast<size_t>(k - 1)] &&
                       unit_of[static_cast<size_t>(e)] == unit_of[static_cast<size_t>(e - 1)] &&
                       units[static_cast<size_t>(unit_of[static_cast<size_t>(k)])].second -
                               units[static_cast<size_t>(unit_of[static_cast<size_t>(k)])].first >= min_split_width;
      const GlyphMatcher::Band band = quiet ? GlyphMatcher::Band::quiet : GlyphMatcher::Band::noisy;
      const GlyphMatch m = matcher_.match(span.data(), e - k, cut ? 0 : GlyphMatcher::width_reach,
                                          GlyphMatcher::Choice::by_templates, band);
      if (m.character == 0 || m.explained < (quiet ? min_explained_quiet : min_explained_noisy)) continue;
      const float cost = best[static_cast<size_t>(k)] + m.cost + charge;
      if (cost < best[static_cast<size_t>(e)]) {
        best[static_cast<size_t>(e)] = cost;
        from[static_cast<size_t>(e)] = k;
        read[static_cast<size_t>(e)] = m.character;
        reach_of[static_cast<size_t>(e)] = static_cast<char>(cut ? 0 : GlyphMatcher::width_reach);
        lead_of[static_cast<size_t>(e)] = m.lead;
      }
    }
  }
  // The glyphs of the cheapest reading, each character then chosen with
  // the classifier's word (once per glyph read, not per span tried).
  std::vector<Placed> glyphs;
  for (int e = n; e > 0; e = from[static_cast<size_t>(e)]) {
    if (!read[static_cast<size_t>(e)]) continue;
    const int k = from[static_cast<size_t>(e)];
    if (lead_of[static_cast<size_t>(e)] > classify_within) {
      glyphs.push_back(Placed{read[static_cast<size_t>(e)], chunk_first_ + k, chunk_first_ + e});
      continue;
    }
    span.clear();
    for (int c = k; c < e; ++c) span.push_back(chunk_[static_cast<size_t>(c)].ink);
    const GlyphMatch m = matcher_.match(span.data(), e - k, reach_of[static_cast<size_t>(e)], GlyphMatcher::Choice::by_classifier,
                                        chunk_[static_cast<size_t>(k)].quiet ? GlyphMatcher::Band::quiet : GlyphMatcher::Band::noisy);
    glyphs.push_back(Placed{m.character ? m.character : read[static_cast<size_t>(e)], chunk_first_ + k, chunk_first_ + e});
  }
  std::reverse(glyphs.begin(), glyphs.end());
  for (const Placed& g : glyphs) place(g, chunk_[static_cast<size_t>(g.first - chunk_first_)].cycles);

  chunk_.erase(chunk_.begin(), chunk_.begin() + static_cast<std::ptrdiff_t>(count));
  chunk_ink_.erase(chunk_ink_.begin(), chunk_ink_.begin() + static_cast<std::ptrdiff_t>(count));
  chunk_first_ += static_cast<int64_t>(count);
  chunk_has_ink_ = std::find(chunk_ink_.begin(), chunk_ink_.end(), true) != chunk_ink_.end();
  if (!chunk_has_ink_) {
    chunk_first_ += static_cast<int64_t>(chunk_.size());
    chunk_.clear();
    chunk_ink_.clear();
  }
}

bool TextReader::is_space(const Placed& previous, const Placed& next) const {
  const double gap = static_cast<double>(next.first - previous.end);
  const double centres = (next.first + next.end - previous.first - previous.end) / 2.0;
  return gap >= pitch_ || (gap >= 3 && centres >= 1.55 * pitch_);
}

void TextReader::learn_pitch(const Placed& previous, const Placed& next) {
  if (next.first - previous.end > 3) return;
  distances_.push_back((next.first + next.end - previous.first - previous.end) / 2.0);
  if (distances_.size() > pitch_samples) distances_.pop_front();
  std::vector<double> sorted(distances_.begin(), distances_.end());
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
  pitch_ = std::clamp(sorted[sorted.size() / 2], 4.0, 12.0);
}

void TextReader::place(const Placed& glyph, int64_t cycles) {
  if (have_last_ && glyph.first - last_.end >= line_pause_columns) end_line();
  if (have_last_) {
    if (is_space(last_, glyph)) {
      if (glyph.first - line_first_column_ >= line_length_columns) {
        end_line();
      } else {
        current_.text += ' ';
        current_.char_cycles.push_back(cycles);
      }
    } else {
      learn_pitch(last_, glyph);
    }
  }
  if (current_.text.empty()) {
    current_.first_cycles = cycles;
    line_first_column_ = glyph.first;
  }
  current_.text += glyph.character;
  current_.char_cycles.push_back(cycles);
  last_ = glyph;
  have_last_ = true;
  ++version_;
}

void TextReader::end_line() {
  if (current_.text.empty()) return;
  lines_.push_back(std::move(current_));
  current_ = ReadLine{};
  have_last_ = false;
  ++version_;
}

}  // namespace machine::reader
