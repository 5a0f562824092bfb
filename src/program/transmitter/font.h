#pragma once
// The Hell font: one glyph per character 33..127, sent column by column,
// each column bottom row first.
#include <cstdint>

// One glyph. Column word bits 0..13 are the rows, bit 0 the bottom row (sent
// first); a set bit is ink. Only the first ncols words are sent.
struct letel {
  int16_t ncols;
  uint16_t el[9];
};

extern const letel lets[95];    // character c uses entry c - 33
extern const int16_t mask[15];  // mask[i], i = 1..14: the bit of row i - 1
