#pragma once
// The units the reader works in. The picture is one stream of levels, one a
// half-pixel, 14 to a column; a sender's glyph column is any 14 successive
// levels, wherever its start falls in the receiver's columns. The reader
// finds where the sender's columns start and takes each out with a few rows
// to spare above and below (its frame), so that a glyph drawn a little high
// or low in its column is still whole.
#include <array>

namespace machine::reader {

inline constexpr int column_rows = 14;
inline constexpr int frame_below = 5;                     // rows kept under row 0
inline constexpr int frame_rows = column_rows + 2 * frame_below;
inline constexpr int half_pixels_per_second = 245;

// One sender's column as read: ink from 0 (none) to 1 (full) at each row of
// the frame, frame row frame_below being the column's row 0 (the bottom).
using FrameColumn = std::array<float, frame_rows>;

}  // namespace machine::reader
