#pragma once
// A text as the Hell font sends it: the half-pixels of each character's
// columns, bottom row first, 1 for ink; a space is 70 blank half-pixels. Codes
// the encoder drops (below 32, above 127) give nothing.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace hell_text {

inline constexpr int rows_per_column = 14;
inline constexpr int space_half_pixels = 70;
// One half-pixel lasts ten periods of the 2450 Hz timer: 10 x 487 input-clock cycles.
inline constexpr int64_t timer_period_cycles = 487;
inline constexpr int64_t half_pixel_cycles = 10 * timer_period_cycles;

// Appends the half-pixels of one character.
void append_char_bits(unsigned char c, std::vector<uint8_t>& bits);
std::vector<uint8_t> text_bits(std::string_view text);
// The same as ints, each column sent `repeats` times (twice at the slow speed).
std::vector<int> font_half_pixels(std::string_view text, int repeats = 1);
// How many half-pixels of one character are ink, and how many it has.
size_t ink_half_pixels(unsigned char c);
size_t char_half_pixels(unsigned char c);

}  // namespace hell_text
