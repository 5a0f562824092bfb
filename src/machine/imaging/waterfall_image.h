#pragma once
// The waterfall as the window shows it, 640 pixels wide: a frequency scale
// (a tick every 100 Hz, a label every 500 Hz, the receiver's pass band as a
// bar between its 3 dB edges, its centre at 850 Hz) above the newest lines,
// the newest at the top, the band's edges dotted down through them. Each
// line is coloured over the span that the floor and peak of its time give
// (WaterfallColourScale) at the operator's level and contrast as they are
// now, so that a turn of the wheel recolours every line shown.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "machine/radio/hell_signal.h"
#include "machine/radio/waterfall_analysis.h"
#include "machine/imaging/waterfall_colour_scale.h"

namespace machine {

class WaterfallImage {
 public:
  static constexpr int width = WaterfallAnalysis::columns;
  static constexpr int scale_rows = 16;
  static constexpr int line_rows = 112;
  static constexpr int height = scale_rows + line_rows;
  // The receive filter: flat from about 780 to 906 Hz, 3 dB down at 766 and 920 Hz.
  static constexpr double band_low_hz = 766.0;
  static constexpr double band_high_hz = 920.0;
  static constexpr double centre_hz = hell::tone_hz;
  // The scale's colours: the pass band's bar, its 3 dB edges (also dotted
  // through the lines) and its centre.
  static constexpr uint32_t scale_background = 0x202020;
  static constexpr uint32_t band_colour = 0x903018;
  static constexpr uint32_t band_edge_colour = 0xFF8040;
  static constexpr uint32_t centre_colour = 0xFFD000;

  WaterfallImage();

  // A line of WaterfallAnalysis::columns levels in dB; the oldest line scrolls out.
  void add_line(const float* column_db);
  // Changes with every line added and every change of level or contrast.
  uint64_t version() const { return version_; }
  // Lines added so far, and how many times every line was recoloured: a
  // picture drawn at one count of each needs, at the next, only its lines
  // moved down by the lines added since (and the new ones drawn).
  uint64_t lines_added() const { return lines_added_; }
  uint64_t recolourings() const { return recolourings_; }
  const WaterfallColourScale& colour_scale() const { return colour_scale_; }
  // The mouse wheel's notches (see WaterfallColourScale).
  void change_level(int steps);
  void change_contrast(int steps);
  // Where the colours of a line of that age (0: the newest) put a column:
  // 0 (the background, black) to 255 (white).
  int colour_index(int age, int column) const;

  // The whole image, rows top first, 0xRRGGBB, pitch in pixels.
  void render(uint32_t* out, ptrdiff_t pitch_pixels) const;
  // Just the rows from first_row on (the scale does not change).
  void render_rows(uint32_t* out, ptrdiff_t pitch_pixels, int first_row) const;
  // Pixels x .. x + count - 1 of one row.
  void render_row_part(int row, int x, int count, uint32_t* out) const;
  // The columns of the pass band's dotted edges.
  static int band_low_column() { return WaterfallAnalysis::column_for_hz(band_low_hz); }
  static int band_high_column() { return WaterfallAnalysis::column_for_hz(band_high_hz); }

 private:
  // The floor and peak followed when a line came.
  struct Followed {
    double floor_db = WaterfallAnalysis::floor_db;
    double peak_db = WaterfallAnalysis::floor_db;
  };
  const float* line_at(int age) const;
  WaterfallColourScale::Span line_span(int age) const;
  // Each line's colours are made once, when it comes or when all are recoloured.
  void colour_line(int age);
  void recolour_all();
  int ring_row(int age) const { return (newest_row_ + age) % line_rows; }

  std::array<uint32_t, 256> colours_{};
  std::vector<uint32_t> frequency_scale_;   // the scale strip, drawn once
  WaterfallColourScale colour_scale_;
  std::vector<float> levels_db_;            // line_rows rows of width levels, a ring
  std::vector<Followed> followed_;          // per ring row
  std::vector<uint32_t> line_rgb_;          // each ring row's colours, 0xRRGGBB
  int newest_row_ = 0;                      // ring row of the newest line
  uint64_t version_ = 0;
  uint64_t lines_added_ = 0;
  uint64_t recolourings_ = 0;
};

}  // namespace machine
