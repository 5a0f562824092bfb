#pragma once
// The waterfall as the window shows it, 640 pixels wide: a frequency scale
// (a tick every 100 Hz, a label every 500 Hz, the receiver's pass band as a
// bar between its 3 dB edges, its centre at 850 Hz) above the newest lines,
// the newest at the top, the band's edges dotted down through them. Levels
// are shown against the noise floor (the lower quartile of each line,
// followed smoothly), from 6 dB below it to 54 dB above.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "machine/radio/hell_signal.h"
#include "machine/radio/waterfall_analysis.h"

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
  static constexpr double shown_below_floor_db = 6.0;
  static constexpr double shown_range_db = 60.0;
  // The scale's colours: the pass band's bar, its 3 dB edges (also dotted
  // through the lines) and its centre.
  static constexpr uint32_t scale_background = 0x202020;
  static constexpr uint32_t band_colour = 0x903018;
  static constexpr uint32_t band_edge_colour = 0xFF8040;
  static constexpr uint32_t centre_colour = 0xFFD000;

  WaterfallImage();

  // A line of WaterfallAnalysis::columns levels in dB; the oldest line scrolls out.
  void add_line(const float* column_db);
  // Changes with every line added.
  uint64_t version() const { return version_; }
  double floor_db() const { return floor_db_; }

  // The whole image, rows top first, 0xRRGGBB, pitch in pixels.
  void render(uint32_t* out, ptrdiff_t pitch_pixels) const;
  // Just the rows from first_row on (the scale does not change).
  void render_rows(uint32_t* out, ptrdiff_t pitch_pixels, int first_row) const;

 private:
  std::array<uint32_t, 256> colours_{};
  std::vector<uint32_t> scale_;    // the scale strip, drawn once
  std::vector<uint8_t> levels_;    // line_rows rows of width colour indices, a ring
  int newest_row_ = 0;             // ring row of the newest line
  double floor_db_ = 0;
  bool have_floor_ = false;
  uint64_t version_ = 0;
  std::vector<float> sorted_;      // room for finding a line's quartile
};

}  // namespace machine
