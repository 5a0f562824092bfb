/*
 * Turns characters into half-pixels by reading the font's column words bit by bit. The byte
 * version and both counts go through append_char_bits, while font_half_pixels walks the glyphs
 * itself, so a change to the character range or bit order has to be made in both.
 */
#include "hell_text.h"

#include "transmitter/font.h"

namespace hell_text {

void append_char_bits(unsigned char c, std::vector<uint8_t>& bits) {
  if (c < 32 || c > 127) return;
  if (c == ' ') {
    bits.insert(bits.end(), space_half_pixels, 0);
    return;
  }
  // The table starts at code 33, so 'A' (65) is entry 32; a space would index -1 and must be
  // handled before this.
  const letel& g = lets[c - 33];
  for (int col = 0; col < g.ncols; col++)
    for (int row = 0; row < rows_per_column; row++) bits.push_back(static_cast<uint8_t>((g.el[col] >> row) & 1));
}

std::vector<uint8_t> text_bits(std::string_view text) {
  std::vector<uint8_t> bits;
  for (char c : text) append_char_bits(static_cast<unsigned char>(c), bits);
  return bits;
}

std::vector<int> font_half_pixels(std::string_view text, int repeats) {
  std::vector<int> out;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 32 || c > 127) continue;
    if (c == ' ') {
      out.insert(out.end(), static_cast<size_t>(space_half_pixels * repeats), 0);
      continue;
    }
    const letel& g = lets[c - 33];
    // Whole columns repeat, not single half-pixels: with repeats 2, rows 0 to 13 go out twice in
    // succession.
    for (int col = 0; col < g.ncols; col++)
      for (int rep = 0; rep < repeats; rep++)
        for (int row = 0; row < rows_per_column; row++) out.push_back((g.el[col] >> row) & 1);
  }
  return out;
}

size_t ink_half_pixels(unsigned char c) {
  std::vector<uint8_t> bits;
  append_char_bits(c, bits);
  size_t n = 0;
  for (uint8_t b : bits) n += b;
  return n;
}

size_t char_half_pixels(unsigned char c) {
  std::vector<uint8_t> bits;
  append_char_bits(c, bits);
  return bits.size();
}

}  // namespace hell_text
