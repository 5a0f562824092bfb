/*
 * Levels in dB are kept in a ring of lines and turned into pixels once, so that rendering is
 * mostly copying rows. add_line stores a line with the floor and peak followed at that moment and
 * colours it alone; a change of level or contrast recolours the whole ring from the stored levels.
 * The frequency scale is drawn once in the constructor, and the dotted band edges are laid over
 * the copied pixels at each render.
 */
#include "machine/imaging/waterfall_image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "machine/devices/display/font8x8.h"

namespace machine {

namespace {
constexpr uint32_t tick_colour = 0x909090;
constexpr uint32_t label_colour = 0xC0C0C0;

// Black through blue, cyan and yellow to white.
uint32_t colour_at(double v) {
  struct Stop {
    double at;
    double r, g, b;
  };
  static constexpr Stop stops[] = {
      {0.0, 0, 0, 0}, {0.25, 0, 0, 150}, {0.5, 0, 160, 210}, {0.75, 240, 220, 0}, {1.0, 255, 255, 255}};
  for (size_t i = 1; i < std::size(stops); ++i) {
    // Finds the segment that v falls in; the last one also takes anything above it, and the clamp
    // then gives white. For v = 0.6 the segment runs from 0.5 to 0.75, t is 0.4 and the colour is
    // (96, 184, 126).
    if (v > stops[i].at && i + 1 < std::size(stops)) continue;
    const Stop& a = stops[i - 1];
    const Stop& b = stops[i];
    const double t = std::clamp((v - a.at) / (b.at - a.at), 0.0, 1.0);
    auto mix = [t](double x, double y) { return static_cast<uint32_t>(std::lround(x + (y - x) * t)); };
    return (mix(a.r, b.r) << 16) | (mix(a.g, b.g) << 8) | mix(a.b, b.b);
  }
  return 0xFFFFFF;
}

// position() stays within 0 to 1, also for a level that is not a number, so the result always fits
// the 256 colours; 0.5 gives 128.
int index_in(const WaterfallColourScale::Span& span, float db) {
  return static_cast<int>(std::lround(span.position(db) * 255.0));
}

// A band edge's dotted line: two rows on, four off.
bool dotted_row(int row) { return row % 6 < 2; }
}  // namespace

WaterfallImage::WaterfallImage() {
  for (size_t i = 0; i < colours_.size(); ++i) colours_[i] = colour_at(static_cast<double>(i) / 255.0);
  levels_db_.assign(static_cast<size_t>(line_rows) * width, WaterfallAnalysis::floor_db);
  followed_.resize(line_rows);
  line_rgb_.resize(levels_db_.size());
  // Needs the palette, levels, followed values and line buffer set up above; the silent lines come
  // out in colour 0.
  recolour_all();

  frequency_scale_.assign(static_cast<size_t>(scale_rows) * width, scale_background);
  auto put = [this](int x, int y, uint32_t c) {
    if (x >= 0 && x < width && y >= 0 && y < scale_rows) frequency_scale_[static_cast<size_t>(y) * width + x] = c;
  };
  const int band_lo = band_low_column();
  const int band_hi = band_high_column();
  for (int x = band_lo; x <= band_hi; ++x)
    for (int y = 9; y < scale_rows; ++y) put(x, y, band_colour);
  for (int hz = 100; hz < WaterfallAnalysis::top_hz; hz += 100) {
    const int x = WaterfallAnalysis::column_for_hz(hz);
    // Ticks at multiples of 500 Hz start at row 9, just under the label's rows 0 to 7, the others
    // at row 12. They are drawn after the band's bar so that they show on it.
    for (int y = hz % 500 == 0 ? 9 : 12; y < scale_rows; ++y) put(x, y, tick_colour);
    if (hz % 500 != 0) continue;
    const std::string label = std::to_string(hz);
    // Half of an 8-pixel character is 4, so "1500" starts 16 pixels left of its tick.
    const int left = x - static_cast<int>(label.size()) * 4;
    for (size_t i = 0; i < label.size(); ++i) {
      const Glyph8x8& g = font8x8_glyph(static_cast<uint8_t>(label[i]));
      for (int gy = 0; gy < 8; ++gy)
        for (int gx = 0; gx < 8; ++gx)
          if (g[gy] & (0x80 >> gx)) put(left + static_cast<int>(i) * 8 + gx, gy, label_colour);
    }
  }
  // Drawn last, so that the edges and the centre cover any tick in the same column.
  for (int y = 9; y < scale_rows; ++y) {
    put(band_lo, y, band_edge_colour);
    put(band_hi, y, band_edge_colour);
    put(WaterfallAnalysis::column_for_hz(centre_hz), y, centre_colour);
  }
}

void WaterfallImage::add_line(const float* column_db) {
  // Must come before the floor and peak are read below, so that the line is coloured with levels
  // that already include it.
  colour_scale_.follow(column_db, width);
  // The newest row steps backwards, from 0 to 111, onto the oldest line, which is overwritten;
  // every other line's age grows by one without being moved.
  newest_row_ = (newest_row_ + line_rows - 1) % line_rows;
  std::copy_n(column_db, width, levels_db_.begin() + static_cast<ptrdiff_t>(newest_row_) * width);
  followed_[static_cast<size_t>(newest_row_)] = {colour_scale_.floor_db(), colour_scale_.peak_db()};
  colour_line(0);
  ++lines_added_;
  ++version_;
}

void WaterfallImage::change_level(int steps) {
  colour_scale_.change_level(steps);
  recolour_all();
}

void WaterfallImage::change_contrast(int steps) {
  colour_scale_.change_contrast(steps);
  recolour_all();
}

void WaterfallImage::colour_line(int age) {
  const WaterfallColourScale::Span span = line_span(age);
  const float* line = line_at(age);
  uint32_t* dst = line_rgb_.data() + static_cast<size_t>(ring_row(age)) * width;
  for (int x = 0; x < width; ++x) dst[x] = colours_[static_cast<size_t>(index_in(span, line[x]))];
}

void WaterfallImage::recolour_all() {
  for (int age = 0; age < line_rows; ++age) colour_line(age);
  // Counted even when the level or contrast was already at its limit and no colour changed.
  ++recolourings_;
  ++version_;
}

const float* WaterfallImage::line_at(int age) const {
  return levels_db_.data() + static_cast<size_t>(ring_row(age)) * width;
}

// The floor and peak are those of the line's own time, but the level and contrast are today's,
// which is why a change of either means recolouring.
WaterfallColourScale::Span WaterfallImage::line_span(int age) const {
  const Followed& f = followed_[static_cast<size_t>(ring_row(age))];
  return colour_scale_.span(f.floor_db, f.peak_db);
}

int WaterfallImage::colour_index(int age, int column) const {
  return index_in(line_span(age), line_at(age)[column]);
}

void WaterfallImage::render(uint32_t* out, ptrdiff_t pitch_pixels) const { render_rows(out, pitch_pixels, 0); }

void WaterfallImage::render_rows(uint32_t* out, ptrdiff_t pitch_pixels, int first_row) const {
  // out is where row 0 of the image lies, whatever first_row is; a negative first_row counts as 0.
  for (int y = std::max(first_row, 0); y < height; ++y) render_row_part(y, 0, width, out + y * pitch_pixels);
}

// The caller keeps row within the image and x + count within width, as nothing is clipped here.
void WaterfallImage::render_row_part(int row, int x, int count, uint32_t* out) const {
  if (row < scale_rows) {
    std::memcpy(out, frequency_scale_.data() + static_cast<size_t>(row) * width + x, static_cast<size_t>(count) * sizeof(uint32_t));
    return;
  }
  const int age = row - scale_rows;   // 0: the newest line
  const uint32_t* line = line_rgb_.data() + static_cast<size_t>(ring_row(age)) * width;
  std::memcpy(out, line + x, static_cast<size_t>(count) * sizeof(uint32_t));
  if (!dotted_row(age)) return;
  // The dots go by age, not by ring row, so they stay in place while the lines scroll. out begins
  // at pixel x, hence edge - x.
  for (const int edge : {band_low_column(), band_high_column()})
    if (edge >= x && edge < x + count) out[edge - x] = band_edge_colour;
}

}  // namespace machine
