/*
 * Received columns are drawn into an RGB picture: render_tape sizes it, fills it with the
 * background, then for each label draws the text and the strip below it. Every pixel goes through
 * put, which does the clipping, so the drawing loops need no bounds checks of their own.
 */
#include "machine/imaging/tape_image.h"

#include "machine/devices/display/font8x8.h"

namespace machine {

namespace {

void put(RgbImage& image, int x, int y, uint32_t rgb) {
  if (x < 0 || y < 0 || x >= image.width || y >= image.height) return;
  uint8_t* p = image.rgb.data() + (static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)) * 3;
  p[0] = static_cast<uint8_t>(rgb >> 16);
  p[1] = static_cast<uint8_t>(rgb >> 8);
  p[2] = static_cast<uint8_t>(rgb);
}

}  // namespace

void draw_text(RgbImage& image, int x, int y, const std::string& text, uint32_t rgb) {
  for (size_t k = 0; k < text.size(); ++k) {
    // The cast keeps characters above 127 from becoming negative where char is signed.
    const Glyph8x8& glyph = font8x8_glyph(static_cast<uint8_t>(text[k]));
    const int left = x + static_cast<int>(k) * 8;
    for (int row = 0; row < 8; ++row)
      for (int col = 0; col < 8; ++col)
        if (glyph[static_cast<size_t>(row)] & (0x80 >> col)) put(image, left + col, y + row, rgb);
  }
}

RgbImage render_tape(const TapeColumns& columns, const TapeLayout& layout, int64_t first_strip,
                     const std::vector<std::string>& labels) {
  RgbImage image;
  const int strips = static_cast<int>(labels.size());
  image.width = layout.width();
  // Two strips give 8 + 2 * 46 - 8 = 92 rows; with none, height(0) would be 0, so the margins
  // alone are used.
  image.height = strips > 0 ? layout.height(strips) : 2 * TapeLayout::margin;
  image.rgb.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 3);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) put(image, x, y, tape_background_rgb);

  const int rows = PictureBand::rows;
  for (int s = 0; s < strips; ++s) {
    draw_text(image, TapeLayout::margin, TapeLayout::label_top(s), labels[static_cast<size_t>(s)], tape_label_rgb);
    const int top = TapeLayout::band_top(s);
    // Strip 3 of 1000 columns starts at column 3000; places past count() keep the background.
    const int64_t first = (first_strip + s) * layout.strip_columns;
    for (int c = 0; c < layout.strip_columns && first + c < columns.count(); ++c) {
      const TapeColumn& column = columns.at(first + c);
      const int x = TapeLayout::margin + c;
      // Only painted bits are drawn, so a pixel never put stays background even though its stored
      // colour is 0.
      for (int r = 0; r < rows; ++r) {
        // Row r (from the bottom) of copy B is band row rows - 1 - r; of copy A, 2 rows - 1 - r.
        if (column.painted_b & (1u << r)) put(image, x, top + rows - 1 - r, column.copy_b[static_cast<size_t>(r)]);
        if (column.painted_a & (1u << r)) put(image, x + 1, top + 2 * rows - 1 - r, column.copy_a[static_cast<size_t>(r)]);
      }
    }
  }
  return image;
}

}  // namespace machine
