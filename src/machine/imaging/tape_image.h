#pragma once
// The tape drawn as a picture: strips of the received columns, one above the
// other, each with a line of text above it in the machine's 8x8 font. A
// strip shows its columns as the screen shows the current line: copy B of
// column c at x = c in the upper 14 rows, copy A at x = c + 1 in the lower 14.
#include <cstdint>
#include <string>
#include <vector>

#include "machine/imaging/tape_columns.h"

namespace machine {

struct TapeLayout {
  static constexpr int margin = 4;        // around the whole picture
  static constexpr int label_rows = 8;    // one line of the 8x8 font
  static constexpr int label_gap = 2;     // between the label and its strip
  static constexpr int band_rows = 2 * PictureBand::rows;
  static constexpr int strip_gap = 8;     // below a strip
  static constexpr int strip_pitch = label_rows + label_gap + band_rows + strip_gap;

  int strip_columns = 1000;

  // A strip's columns and one more (copy A stands a column right); the
  // labels fit from 200 columns on (a UTC time is 23 characters).
  int width() const { return 2 * margin + strip_columns + 1; }
  int height(int strips) const { return 2 * margin + strips * strip_pitch - strip_gap; }
  // The picture row of strip s's label and of the top of its band.
  static int label_top(int s) { return margin + s * strip_pitch; }
  static int band_top(int s) { return label_top(s) + label_rows + label_gap; }
};

// Never a colour of the receiver's palettes, so that what was not painted
// stays apart from what was.
inline constexpr uint32_t tape_background_rgb = 0x283040;
inline constexpr uint32_t tape_label_rgb = 0xFFFFFF;

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;   // rows of R, G, B bytes
};

// Strips first_strip .. first_strip + labels.size() - 1 of the columns
// (strip s holds columns s * strip_columns onwards), each under its label.
// The columns of these strips that exist must be kept.
RgbImage render_tape(const TapeColumns& columns, const TapeLayout& layout, int64_t first_strip,
                     const std::vector<std::string>& labels);

// Text in the 8x8 font with its top left corner at (x, y), clipped to the picture.
void draw_text(RgbImage& image, int x, int y, const std::string& text, uint32_t rgb);

}  // namespace machine
