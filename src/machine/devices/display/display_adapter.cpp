#include "machine/devices/display/display_adapter.h"

#include <algorithm>

namespace machine {

namespace {
// The 6-bit EGA colour value: bits 0,1,2 blue, green, red at 2/3; bits 3,4,5 the same at 1/3.
Rgb6 ega_colour(uint8_t value) {
  auto component = [value](int strong_bit, int weak_bit) {
    return static_cast<uint8_t>(((value >> strong_bit) & 1) * 42 + ((value >> weak_bit) & 1) * 21);
  };
  return Rgb6{component(2, 5), component(1, 4), component(0, 3)};
}
constexpr std::array<uint8_t, 16> default_palette = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
}  // namespace

DisplayAdapter::DisplayAdapter() : framebuffer_(gfx_width * gfx_height, 0) { load_default_palette(); }

void DisplayAdapter::load_default_palette() {
  palette_ = default_palette;
  for (int i = 0; i < 64; ++i) dac_[i] = ega_colour(static_cast<uint8_t>(i));
  for (int i = 64; i < 256; ++i) dac_[i] = Rgb6{};
}

void DisplayAdapter::set_text_mode() {
  mode_ = Mode::text80x25;
  cells_.fill(Cell{});
  cursor_column_ = cursor_row_ = 0;
  load_default_palette();
  colours_changed();
}

void DisplayAdapter::set_graphics_mode() {
  mode_ = Mode::graphics640x480;
  std::fill(framebuffer_.begin(), framebuffer_.end(), 0);
  load_default_palette();
  colours_changed();
}

std::vector<uint8_t>& DisplayAdapter::framebuffer_for_writing(int x0, int y0, int x1, int y1) {
  ++version_;
  const int tx0 = std::clamp(x0, 0, gfx_width - 1) / tile_size, tx1 = std::clamp(x1, 0, gfx_width - 1) / tile_size;
  const int ty0 = std::clamp(y0, 0, gfx_height - 1) / tile_size, ty1 = std::clamp(y1, 0, gfx_height - 1) / tile_size;
  for (int ty = ty0; ty <= ty1; ++ty)
    std::fill_n(tile_versions_.begin() + ty * tiles_across + tx0, tx1 - tx0 + 1, version_);
  return framebuffer_;
}

void DisplayAdapter::put_pixel(int x, int y, uint8_t colour, int64_t now_cycles) {
  set_pixel(x, y, colour);
  for (PixelListener* listener : pixel_listeners_) listener->pixel_put(*this, x, y, colour & 0x0F, now_cycles);
}

void DisplayAdapter::remove_pixel_listener(PixelListener& listener) {
  pixel_listeners_.erase(std::remove(pixel_listeners_.begin(), pixel_listeners_.end(), &listener), pixel_listeners_.end());
}

void DisplayAdapter::set_cell(int column, int row, Cell c) {
  if (column < 0 || column >= text_columns || row < 0 || row >= text_rows) return;
  cells_[row * text_columns + column] = c;
  ++version_;
}

void DisplayAdapter::set_cursor(int column, int row) {
  cursor_column_ = std::clamp(column, 0, text_columns - 1);
  cursor_row_ = std::clamp(row, 0, text_rows - 1);
  ++version_;
}

void DisplayAdapter::scroll_up(int left, int top, int right, int bottom, uint8_t attr) {
  for (int row = top; row < bottom; ++row)
    for (int col = left; col <= right; ++col) cells_[row * text_columns + col] = cells_[(row + 1) * text_columns + col];
  for (int col = left; col <= right; ++col) cells_[bottom * text_columns + col] = Cell{' ', attr};
  ++version_;
}

void DisplayAdapter::set_palette_register(int index, uint8_t ega_value) {
  palette_[index & 15] = ega_value & 0x3F;
  colours_changed();
}

void DisplayAdapter::set_colour_register(int index, Rgb6 rgb) {
  dac_[index & 255] = Rgb6{static_cast<uint8_t>(rgb.r & 63), static_cast<uint8_t>(rgb.g & 63),
                           static_cast<uint8_t>(rgb.b & 63)};
  colours_changed();
}

uint32_t DisplayAdapter::index_to_rgb888(uint8_t colour_index) const {
  const Rgb6 c = dac_[palette_[colour_index & 15]];
  auto eight = [](uint8_t six) { return static_cast<uint32_t>((six << 2) | (six >> 4)); };
  return (eight(c.r) << 16) | (eight(c.g) << 8) | eight(c.b);
}

}  // namespace machine
