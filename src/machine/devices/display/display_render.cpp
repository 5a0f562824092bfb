#include <array>
#include <cstddef>

#include "machine/devices/display/display_adapter.h"
#include "machine/devices/display/text_font.h"

namespace machine {

void DisplayAdapter::render_indices(std::vector<uint8_t>& out, int& width, int& height) const {
  if (mode_ == Mode::graphics640x480) {
    width = gfx_width;
    height = gfx_height;
    out.assign(framebuffer_.begin(), framebuffer_.end());
    for (uint8_t& p : out) p &= 0x0F;
    return;
  }

  width = text_columns * text_cell_width;
  height = text_rows * text_cell_height;
  out.resize(static_cast<std::size_t>(width) * height);
  // A cell's attribute byte:
  //   x------- background intensity: background colours 8-15. This is the
  //            machine's default (the VGA's blink enable is off), so nothing
  //            on the screen blinks.
  //   -xxx---- background colour
  //   ----xxxx foreground colour
  // Both colours go through the palette and colour registers, as in the VGA's
  // standard text mode.
  for (int row = 0; row < text_rows; ++row)
    for (int column = 0; column < text_columns; ++column) {
      const Cell& c = cells_[row * text_columns + column];
      const uint8_t fg = c.attr & 0x0F, bg = (c.attr >> 4) & 0x0F;
      const bool cursor_here = row == cursor_row_ && column == cursor_column_;
      for (int y = 0; y < text_cell_height; ++y) {
        const bool underline = cursor_here && y >= cursor_start_line && y <= cursor_end_line;
        const uint8_t bits = underline ? 0xFF : text_font_row(c.ch, y);
        uint8_t* dst = out.data() + static_cast<std::size_t>(row * text_cell_height + y) * width + column * text_cell_width;
        for (int x = 0; x < text_cell_width; ++x) dst[x] = (bits & (0x80 >> x)) ? fg : bg;
      }
    }
}

void DisplayAdapter::render_rgb(std::vector<uint32_t>& out, int& width, int& height) const {
  // The 16 colours as they show now, through the palette and colour registers.
  std::array<uint32_t, 16> rgb{};
  for (int i = 0; i < 16; ++i) rgb[i] = index_to_rgb888(static_cast<uint8_t>(i));
  std::vector<uint8_t> indices;
  render_indices(indices, width, height);
  out.resize(indices.size());
  for (std::size_t i = 0; i < indices.size(); ++i) out[i] = rgb[indices[i]];
}

}  // namespace machine
