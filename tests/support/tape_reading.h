#pragma once
// A tape picture read back: the half-pixels of its strips in the order they
// were painted, and the receiver's grey palette told apart from the tape's
// background.
#include <cstdint>
#include <vector>

#include "machine/imaging/tape_image.h"
#include "png_file.h"

namespace test_support {

struct TapeHalfPixels {
  // Index 14 * column + row (row 0 the bottom); the tape's background where
  // nothing was painted. Trailing background is left off.
  std::vector<uint32_t> copy_a, copy_b;
  int strips = 0;
};

inline TapeHalfPixels read_tape_half_pixels(const RgbPicture& picture, int strip_columns) {
  using machine::TapeLayout;
  const int rows = machine::PictureBand::rows;
  TapeHalfPixels out;
  out.strips = (picture.height - 2 * TapeLayout::margin + TapeLayout::strip_gap) / TapeLayout::strip_pitch;
  for (int s = 0; s < out.strips; ++s) {
    const int top = TapeLayout::band_top(s);
    for (int c = 0; c < strip_columns; ++c) {
      const int x = TapeLayout::margin + c;
      for (int r = 0; r < rows; ++r) {
        out.copy_b.push_back(picture.at(x, top + rows - 1 - r));
        out.copy_a.push_back(picture.at(x + 1, top + 2 * rows - 1 - r));
      }
    }
  }
  while (!out.copy_b.empty() && out.copy_b.back() == machine::tape_background_rgb) out.copy_b.pop_back();
  while (!out.copy_a.empty() && out.copy_a.back() == machine::tape_background_rgb) out.copy_a.pop_back();
  return out;
}

// The colour index of the receiver's grey palette (index i shows grey 4i + 3
// of 63) that shows this colour; -1 for any other colour.
inline int grey_index(uint32_t rgb) {
  for (int i = 0; i < 16; ++i) {
    const uint32_t six = static_cast<uint32_t>(4 * i + 3), eight = (six << 2) | (six >> 4);
    if (rgb == eight * 0x010101u) return i;
  }
  return -1;
}

}  // namespace test_support
