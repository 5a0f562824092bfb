#include "machine/reader/glyph_features.h"

#include <algorithm>
#include <cmath>

namespace machine::reader {

namespace {
// Rows of the frame looked at: the column's own and one either side (the
// margins beyond hold the neighbouring columns' ends).
constexpr int first_row = frame_below - 1, last_row = frame_below + column_rows + 1;
constexpr int seen_rows = last_row - first_row;
// A glyph's ink is scaled to the grid's height when it is at least this tall.
constexpr float least_scaled_height = 8.0f;
constexpr float row_ink_share = 0.25f;   // a row counts as inked from this share of the most inked row's ink
constexpr float stroke_level = 0.4f;     // a half-pixel is in a stroke from this much ink
}  // namespace

void glyph_features(const FrameColumn* columns, int width, float* features) {
  std::fill(features, features + feature_count, 0.0f);
  if (width <= 0) return;
  // The ink of each row, and the rows it spans.
  float row_ink[seen_rows] = {};
  for (int c = 0; c < width; ++c)
    for (int r = 0; r < seen_rows; ++r) row_ink[r] += columns[c][static_cast<size_t>(first_row + r)];
  const float most = *std::max_element(row_ink, row_ink + seen_rows);
  if (most <= 0) return;
  int bottom = 0, top = seen_rows - 1;
  while (row_ink[bottom] < row_ink_share * most) ++bottom;
  while (row_ink[top] < row_ink_share * most) --top;
  const float height = static_cast<float>(top - bottom + 1);
  const float centre = 0.5f * static_cast<float>(bottom + top + 1);   // in seen rows, from the bottom edge
  const float span = std::max(height, least_scaled_height);
  const float low = centre - span / 2;
  // Each grid cell the mean ink over the area of the columns and rows it
  // covers: the columns first, then the rows.
  const float column_step = static_cast<float>(width) / feature_columns, row_step = span / feature_rows;
  float by_column[feature_columns][seen_rows] = {};
  for (int gc = 0; gc < feature_columns; ++gc) {
    const float x0 = static_cast<float>(gc) * column_step, x1 = x0 + column_step;
    for (int c = static_cast<int>(x0); c < width && static_cast<float>(c) < x1; ++c) {
      const float share = (std::min(x1, static_cast<float>(c + 1)) - std::max(x0, static_cast<float>(c))) / column_step;
      for (int r = 0; r < seen_rows; ++r) by_column[gc][r] += share * columns[c][static_cast<size_t>(first_row + r)];
    }
  }
  for (int gr = 0; gr < feature_rows; ++gr) {
    const float y0 = low + static_cast<float>(gr) * row_step, y1 = y0 + row_step;
    for (int r = std::max(0, static_cast<int>(std::floor(y0))); r < seen_rows && static_cast<float>(r) < y1; ++r) {
      const float share = (std::min(y1, static_cast<float>(r + 1)) - std::max(y0, static_cast<float>(r))) / row_step;
      if (share <= 0) continue;
      for (int gc = 0; gc < feature_columns; ++gc) features[gc * feature_rows + gr] += share * by_column[gc][r];
    }
  }
  // Scaled to the strongest cell, so that a fade or a heavier font weighs alike.
  const float strongest = *std::max_element(features, features + feature_columns * feature_rows);
  if (strongest > 0)
    for (int k = 0; k < feature_columns * feature_rows; ++k) features[k] /= strongest;
  // How many strokes a line across the glyph at a quarter, half and three
  // quarters of its height crosses, and a line down it at a quarter, half
  // and three quarters of its width: one, two, or three and more (none is
  // all three off). Shapes alike in their ink but not in their strokes (8
  // and 0, B and D) differ here.
  float* crossings = features + feature_columns * feature_rows;
  {
    // A line's half-pixels each seen with their neighbours across it, so that a speck of noise is not a stroke.
    const auto at = [&](int c, int r) { return columns[c][static_cast<size_t>(first_row + std::clamp(r, 0, seen_rows - 1))]; };
    const auto across = [&](int c, int r) { return 0.25f * at(c, r - 1) + 0.5f * at(c, r) + 0.25f * at(c, r + 1) >= stroke_level; };
    const auto down = [&](int c, int r) {
      return 0.25f * at(std::max(c - 1, 0), r) + 0.5f * at(c, r) + 0.25f * at(std::min(c + 1, width - 1), r) >= stroke_level;
    };
    const auto count = [&](int line, int runs) {
      if (runs > 0) crossings[3 * line + std::min(runs, 3) - 1] = 1.0f;
    };
    for (int k = 0; k < 3; ++k) {
      const int r = bottom + static_cast<int>(std::lround((k + 1) * (top - bottom) / 4.0));
      int runs = 0;
      for (int c = 0; c < width; ++c) runs += across(c, r) && (c == 0 || !across(c - 1, r));
      count(k, runs);
      const int c = std::min(width - 1, static_cast<int>((k + 1) * width / 4.0f));
      runs = 0;
      for (int rr = bottom; rr <= top; ++rr) runs += down(c, rr) && (rr == bottom || !down(c, rr - 1));
      count(3 + k, runs);
    }
  }
  float* extra = crossings + 3 * crossing_lines;
  extra[0] = static_cast<float>(width) / 8.0f;
  extra[1] = height / column_rows;
  extra[2] = (centre - seen_rows / 2.0f) / 7.0f;
  extra[3] = 1.0f;
}

}  // namespace machine::reader
