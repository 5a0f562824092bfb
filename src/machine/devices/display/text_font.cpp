#include "machine/devices/display/text_font.h"

#include "machine/devices/display/font8x8.h"

namespace machine {

uint8_t text_font_row(uint8_t code, int row) { return font8x8_glyph(code)[(row & 15) >> 1]; }

}  // namespace machine
