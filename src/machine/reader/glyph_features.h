#pragma once
// A glyph's shape in terms that vary little from one font to another: its
// ink resampled onto a small grid of fixed size, whatever its width, and
// its height if it is tall (so that a narrow or a tall font's letters land
// where a wide or a short font's do), with where its ink sits in the column
// and how wide and tall it is beside them. The glyph classifier weighs these.
#include "machine/reader/reading_frame.h"

namespace machine::reader {

inline constexpr int feature_columns = 5;
inline constexpr int feature_rows = 8;
inline constexpr int crossing_lines = 6;   // three across the glyph, three down it
inline constexpr int feature_count = feature_columns * feature_rows + 3 * crossing_lines + 4;   // the grid, the strokes crossed, width, height, centre, 1

// The features of `width` received columns.
void glyph_features(const FrameColumn* columns, int width, float* features);

}  // namespace machine::reader
