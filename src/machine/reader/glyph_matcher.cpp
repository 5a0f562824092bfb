#include "machine/reader/glyph_matcher.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace machine::reader {

namespace {
// The charges for fitting a template of another width (per column of
// difference, squared) and for a shift (per row), in squared ink.
constexpr float stretch_charge = 0.8f;
constexpr float shift_charge = 0.3f;
}  // namespace

void blur_rows(const float* in, float* out, int rows) {
  for (int r = 0; r < rows; ++r) {
    const float below = r > 0 ? in[r - 1] : 0.0f;
    const float above = r + 1 < rows ? in[r + 1] : 0.0f;
    out[r] = 0.25f * below + 0.5f * in[r] + 0.25f * above;
  }
}

GlyphMatcher::GlyphMatcher() {
  for (int i = 0; i < glyph_template_count; ++i) {
    const GlyphTemplate& t = glyph_templates[i];
    Prepared p;
    p.character = t.character;
    p.font = t.font;
    p.width = t.width;
    p.cells.assign(static_cast<size_t>(t.width * column_rows), 0.0f);
    for (int c = 0; c < t.width; ++c) {
      float sharp[column_rows];
      for (int r = 0; r < column_rows; ++r) sharp[r] = (t.columns[c] >> r) & 1 ? 1.0f : 0.0f;
      blur_rows(sharp, p.cells.data() + c * column_rows, column_rows);
    }
    for (float v : p.cells) p.energy += v * v;
    by_width_[t.width].push_back(templates_.size());
    templates_.push_back(std::move(p));
  }
}

float GlyphMatcher::blank_cost(const FrameColumn* columns, int width) {
  float cost = 0;
  for (int c = 0; c < width; ++c) {
    float blurred[column_rows];
    blur_rows(columns[c].data() + frame_below, blurred, column_rows);
    for (float v : blurred) cost += v * v;
  }
  return cost;
}

GlyphMatch GlyphMatcher::match(const FrameColumn* columns, int width) const {
  GlyphMatch best;
  best.cost = std::numeric_limits<float>::infinity();
  if (width <= 0) return best;
  // The received columns blurred.
  std::vector<float> blurred(static_cast<size_t>(width * frame_rows), 0.0f);
  for (int c = 0; c < width; ++c) blur_rows(columns[c].data(), blurred.data() + c * frame_rows, frame_rows);

  std::vector<float> fitted;
  float row_energy[frame_rows + 1];
  for (int w = std::max(1, width - width_reach); w <= std::min(max_template_width, width + width_reach); ++w) {
    if (by_width_[w].empty()) continue;
    // The columns stretched or squeezed to w, each a mix of its two nearest.
    fitted.assign(static_cast<size_t>(w * frame_rows), 0.0f);
    for (int j = 0; j < w; ++j) {
      const float x = w > 1 ? static_cast<float>(j) * static_cast<float>(width - 1) / static_cast<float>(w - 1)
                            : static_cast<float>(width - 1) / 2.0f;
      const int left = std::min(static_cast<int>(x), width - 1);
      const int right = std::min(left + 1, width - 1);
      const float f = x - static_cast<float>(left);
      for (int r = 0; r < frame_rows; ++r)
        fitted[static_cast<size_t>(j * frame_rows + r)] =
            (1 - f) * blurred[static_cast<size_t>(left * frame_rows + r)] + f * blurred[static_cast<size_t>(right * frame_rows + r)];
    }
    // Sums of squares below each row, so that any 14 rows' is a difference.
    row_energy[0] = 0;
    for (int r = 0; r < frame_rows; ++r) {
      float e = 0;
      for (int j = 0; j < w; ++j) e += fitted[static_cast<size_t>(j * frame_rows + r)] * fitted[static_cast<size_t>(j * frame_rows + r)];
      row_energy[r + 1] = row_energy[r] + e;
    }
    const float scale = static_cast<float>(width) / static_cast<float>(w);
    const float stretch = stretch_charge * static_cast<float>((w - width) * (w - width));
    for (size_t index : by_width_[w]) {
      const Prepared& t = templates_[index];
      for (int s = -max_shift; s <= max_shift; ++s) {
        // The sender's column: 14 rows from frame row `bottom`, the template's row r at bottom + r.
        const int bottom = frame_below + s;
        if (bottom < 0 || bottom + column_rows > frame_rows) continue;
        float dot = 0;
        for (int c = 0; c < w; ++c) {
          const float* a = fitted.data() + c * frame_rows + bottom;
          const float* b = t.cells.data() + c * column_rows;
          for (int r = 0; r < column_rows; ++r) dot += a[r] * b[r];
        }
        const float energy = row_energy[bottom + column_rows] - row_energy[bottom];
        // What is left of the columns' ink once the template, at its best strength, is taken away.
        const float residual = dot > 0 ? energy - dot * dot / t.energy : energy;
        const float cost = residual * scale + stretch + shift_charge * static_cast<float>(std::abs(s));
        if (cost < best.cost) {
          best.cost = cost;
          best.character = t.character;
          best.font = t.font;
          best.explained = energy > 0 ? 1 - residual / energy : 0;
        }
      }
    }
  }
  return best;
}

}  // namespace machine::reader
