#include "bitmap_fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <climits>
#include <memory>

#include "transmitter/font.h"

namespace bitmap_fonts {

namespace {

struct FontPixels {
  int advance = 0;
  int left = 0;    // of the bitmap in the cell
  int top = 0;     // rows above the baseline of its top row
  int width = 0, rows = 0;
  std::vector<uint8_t> ink;   // rows * width, top row first
};

struct Library {
  FT_Library lib = nullptr;
  Library() { FT_Init_FreeType(&lib); }
  ~Library() { FT_Done_FreeType(lib); }
};

bool render(FT_Face face, unsigned char c, FontPixels& out) {
  if (FT_Get_Char_Index(face, c) == 0) return false;
  if (FT_Load_Char(face, c, FT_LOAD_RENDER | FT_LOAD_MONOCHROME | FT_LOAD_TARGET_MONO) != 0) return false;
  const FT_GlyphSlot g = face->glyph;
  out.advance = static_cast<int>(g->advance.x >> 6);
  out.left = g->bitmap_left;
  out.top = g->bitmap_top;
  out.width = static_cast<int>(g->bitmap.width);
  out.rows = static_cast<int>(g->bitmap.rows);
  out.ink.assign(static_cast<size_t>(out.width * out.rows), 0);
  for (int r = 0; r < out.rows; ++r)
    for (int x = 0; x < out.width; ++x) {
      const uint8_t byte = g->bitmap.buffer[r * g->bitmap.pitch + x / 8];
      out.ink[static_cast<size_t>(r * out.width + x)] = (byte >> (7 - x % 8)) & 1;
    }
  return true;
}

// The highest font row (0 just above the baseline) of the capitals and
// digits at the face's present size; INT_MIN when it has none.
int capitals_top(FT_Face face) {
  int top = INT_MIN;
  FontPixels p;
  for (const char* c = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"; *c; ++c)
    if (render(face, static_cast<unsigned char>(*c), p) && p.rows > 0) top = std::max(top, p.top - 1);
  return top;
}

// Sets an outline face to the largest pixel size (up to 40) whose capitals
// and digits are at most `cap_rows` high (hinting makes some heights
// unreachable), and no less than one row under it; false when none is.
bool size_outline(FT_Face face, int cap_rows) {
  int chosen = 0;
  for (int size = 4; size <= 40; ++size) {
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size)) != 0) continue;
    const int top = capitals_top(face);
    if (top == INT_MIN) continue;
    if (top + 1 <= cap_rows && top + 2 >= cap_rows) chosen = size;
  }
  return chosen > 0 && FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(chosen)) == 0;
}

}  // namespace

std::string font_folder() { return "/usr/share/fonts/X11"; }

bool load_font(const std::string& path, const std::string& name, HellFont& font, std::string& error, int cap_rows) {
  static Library library;
  FT_Face face = nullptr;
  if (FT_New_Face(library.lib, path.c_str(), 0, &face) != 0) {
    error = "cannot read the font " + path;
    return false;
  }
  std::unique_ptr<FT_FaceRec_, decltype(&FT_Done_Face)> hold(face, FT_Done_Face);
  const bool outline = face->num_fixed_sizes == 0;
  if (!outline) {
    FT_Select_Size(face, 0);
  } else if (cap_rows <= 0 || !size_outline(face, cap_rows)) {
    error = "the outline font " + path + " has no size with capitals " + std::to_string(cap_rows) + " pixels high";
    return false;
  }

  std::array<FontPixels, 95> pixels;
  std::array<bool, 95> present{};
  int caps_top = INT_MIN, lowest = INT_MAX;
  for (int c = 32; c <= 126; ++c) {
    present[c - 32] = render(face, static_cast<unsigned char>(c), pixels[c - 32]);
    const FontPixels& p = pixels[c - 32];
    if (!present[c - 32] || p.rows == 0) continue;
    lowest = std::min(lowest, p.top - p.rows);
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) caps_top = std::max(caps_top, p.top - 1);
  }
  if (caps_top == INT_MIN || !present[0]) {
    error = "the font " + path + " has no capitals, digits or space";
    return false;
  }
  // Square pixels (two half-pixels a row) when the capitals fit in 7 rows,
  // as the classic Hell fonts are drawn; otherwise one half-pixel a row.
  // The window reaches down from the capitals' top as far as it can; what
  // lies outside it (the tails of a few descenders) is cut off.
  const int caps_height = caps_top + 1;
  font.pixel_rows = caps_height <= hell_rows / 2 ? 2 : 1;
  const int window = hell_rows / font.pixel_rows;
  if (caps_height > window) {
    error = "the capitals of " + path + " are taller than 14 rows";
    return false;
  }
  const int window_bottom = std::max(lowest, caps_top - window + 1);   // font row shown at the bottom
  const int used = caps_top - window_bottom + 1;
  const int lift = (hell_rows - used * font.pixel_rows) / 2;   // the spare rows shared above and below

  font.name = name;
  for (int c = 32; c <= 126; ++c) {
    std::vector<uint16_t>& columns = font.glyphs[c - 32];
    columns.clear();
    if (!present[c - 32]) continue;
    const FontPixels& p = pixels[c - 32];
    // An outline font's glyphs fill their advance at these sizes: a blank
    // column after each, as a Hell font has, keeps them apart.
    const int cell = std::max(p.advance, p.left + p.width) + (outline && c != ' ' ? 1 : 0);
    columns.assign(static_cast<size_t>(std::max(cell, 1)), 0);
    font.clipped[c - 32] = false;
    for (int r = 0; r < p.rows; ++r) {
      const int y = p.top - 1 - r;   // font row, 0 just above the baseline
      const bool outside = y < window_bottom || y > caps_top + (window - used);
      for (int x = 0; x < p.width; ++x) {
        if (!p.ink[static_cast<size_t>(r * p.width + x)]) continue;
        if (outside) {
          font.clipped[c - 32] = true;
          continue;
        }
        const int column = p.left + x;
        if (column < 0 || column >= cell) continue;
        for (int k = 0; k < font.pixel_rows; ++k) {
          const int row = lift + (y - window_bottom) * font.pixel_rows + k;
          if (row >= 0 && row < hell_rows) columns[static_cast<size_t>(column)] |= static_cast<uint16_t>(1u << row);
        }
      }
    }
  }
  return true;
}

HellFont our_font() {
  HellFont font;
  font.name = "ours";
  font.pixel_rows = 1;
  font.glyphs[0].assign(5, 0);   // the encoder's space: 70 blank half-pixels
  for (int c = 33; c <= 126; ++c) {
    const letel& g = lets[c - 33];
    font.glyphs[c - 32].assign(g.el, g.el + g.ncols);
  }
  return font;
}

std::vector<uint8_t> text_half_pixels(const HellFont& font, const std::string& text) {
  std::vector<uint8_t> bits;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    const std::vector<uint16_t>& columns = font.has(c) ? font.glyph(c) : font.glyph(' ');
    for (uint16_t word : columns)
      for (int row = 0; row < hell_rows; ++row) bits.push_back(static_cast<uint8_t>((word >> row) & 1));
  }
  return bits;
}

HellFont bold_filled(const HellFont& font) {
  HellFont bold = font;
  bold.name = font.name + "-bold-filled";
  for (auto& glyph : bold.glyphs) {
    std::vector<uint16_t> columns(glyph.size(), 0);
    for (size_t c = 0; c < glyph.size(); ++c) {
      const unsigned both = glyph[c] | (c > 0 ? glyph[c - 1] : 0u);
      for (int r = 0; r < hell_rows; ++r)
        if ((both >> (2 + r * 10 / hell_rows)) & 1u) columns[c] = static_cast<uint16_t>(columns[c] | (1u << r));
    }
    glyph = columns;
  }
  return bold;
}

}  // namespace bitmap_fonts
