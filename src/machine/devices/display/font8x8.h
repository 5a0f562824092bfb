#pragma once
// The machine's own 8x8 bitmap font, used by the graphics library's text and
// (rows doubled) by the text-mode screen. Printable ASCII 32..126 has glyphs;
// every other code is blank.
#include <array>
#include <cstdint>

namespace machine {

// Eight rows, top first; bit 7 of a row is the leftmost pixel.
using Glyph8x8 = std::array<uint8_t, 8>;

const Glyph8x8& font8x8_glyph(uint8_t code);

}  // namespace machine
