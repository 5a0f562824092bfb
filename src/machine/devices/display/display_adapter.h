#pragma once
// The display adapter: 80x25 text mode (character and attribute cells, a
// cursor) and 640x480 16-colour graphics (a framebuffer of colour indices,
// 16 palette registers of 6-bit EGA values, 256 colour registers of 6-bit
// R, G, B that a mode set fills with the 64 EGA colours).
#include <array>
#include <cstdint>
#include <vector>

namespace machine {

struct Rgb6 {
  uint8_t r = 0, g = 0, b = 0;   // 0..63 each
};

class DisplayAdapter;

// Told of every pixel that the graphics library's putpixel sets on its own
// (not of lines, text, clears or block copies), just after it is set: what a
// recorder needs to tell a painted pixel from one merely left in colour 0.
class PixelListener {
 public:
  virtual ~PixelListener() = default;
  virtual void pixel_put(const DisplayAdapter& display, int x, int y, uint8_t colour, int64_t now_cycles) = 0;
};

class DisplayAdapter {
 public:
  enum class Mode { text80x25, graphics640x480 };
  static constexpr int text_columns = 80;
  static constexpr int text_rows = 25;
  static constexpr int gfx_width = 640;
  static constexpr int gfx_height = 480;

  struct Cell {
    uint8_t ch = ' ';
    uint8_t attr = 0x07;
  };

  DisplayAdapter();

  Mode mode() const { return mode_; }
  // Mode sets clear the screen and reload the default palette and colour registers.
  void set_text_mode();
  void set_graphics_mode();

  // ---- text mode ----
  const Cell& cell(int column, int row) const { return cells_[row * text_columns + column]; }
  void set_cell(int column, int row, Cell c);
  // The cursor is an underline on scan lines 13 and 14 of its cell's 16, in
  // the cell's foreground colour: the shape the VGA's standard text mode
  // gives it. It is drawn steadily, not blinking, so a snapshot shows it.
  static constexpr int cursor_start_line = 13;
  static constexpr int cursor_end_line = 14;
  int cursor_column() const { return cursor_column_; }
  int cursor_row() const { return cursor_row_; }
  void set_cursor(int column, int row);
  // Scrolls rows top..bottom of columns left..right up by one, filling with blanks of attr.
  void scroll_up(int left, int top, int right, int bottom, uint8_t attr);

  // ---- graphics mode ----
  uint8_t pixel(int x, int y) const { return framebuffer_[y * gfx_width + x]; }
  void set_pixel(int x, int y, uint8_t colour) {
    framebuffer_[y * gfx_width + x] = colour & 0x0F;
    tile_versions_[(y / tile_size) * tiles_across + x / tile_size] = ++version_;
  }
  // One pixel put on its own (the graphics library's putpixel): set, then
  // every pixel listener told, with the machine time of the write.
  void put_pixel(int x, int y, uint8_t colour, int64_t now_cycles);
  // Kept alive by the caller while added.
  void add_pixel_listener(PixelListener& listener) { pixel_listeners_.push_back(&listener); }
  void remove_pixel_listener(PixelListener& listener);
  const std::vector<uint8_t>& framebuffer() const { return framebuffer_; }
  // For writing the pixels of the rectangle x0..x1, y0..y1 (within the
  // screen); without one, any of them.
  std::vector<uint8_t>& framebuffer_for_writing(int x0, int y0, int x1, int y1);
  std::vector<uint8_t>& framebuffer_for_writing() { return framebuffer_for_writing(0, 0, gfx_width - 1, gfx_height - 1); }

  // What changed where, so that a front-end redraws only that: the screen
  // in tiles, each with the version of its last change, and the version of
  // the last change of the colours (or the mode), which every tile shows.
  static constexpr int tile_size = 16;
  static constexpr int tiles_across = gfx_width / tile_size;
  static constexpr int tiles_down = gfx_height / tile_size;
  uint64_t tile_version(int tile_x, int tile_y) const { return tile_versions_[tile_y * tiles_across + tile_x]; }
  uint64_t colours_version() const { return colours_version_; }

  // ---- palette and colour registers ----
  uint8_t palette_register(int index) const { return palette_[index]; }
  void set_palette_register(int index, uint8_t ega_value);
  Rgb6 colour_register(int index) const { return dac_[index]; }
  void set_colour_register(int index, Rgb6 rgb);
  // The RGB (0..255 each) that a colour index shows now.
  uint32_t index_to_rgb888(uint8_t colour_index) const;

  // Increases whenever anything visible changes, so front-ends redraw only then.
  uint64_t version() const { return version_; }

  // The whole screen as colour indices, 0 to 15: 640x480 in graphics,
  // 640x400 (8x16 cells, the cursor drawn in) in text; each shows as
  // index_to_rgb888 says.
  void render_indices(std::vector<uint8_t>& out, int& width, int& height) const;
  // The same as 0xRRGGBB pixels.
  void render_rgb(std::vector<uint32_t>& out, int& width, int& height) const;

 private:
  void load_default_palette();
  void colours_changed() { colours_version_ = ++version_; }

  Mode mode_ = Mode::text80x25;
  std::array<Cell, text_columns * text_rows> cells_{};
  int cursor_column_ = 0;
  int cursor_row_ = 0;
  std::vector<uint8_t> framebuffer_;
  std::array<uint8_t, 16> palette_{};
  std::array<Rgb6, 256> dac_{};
  uint64_t version_ = 1;
  uint64_t colours_version_ = 1;
  std::array<uint64_t, tiles_across * tiles_down> tile_versions_{};
  std::vector<PixelListener*> pixel_listeners_;
};

}  // namespace machine
