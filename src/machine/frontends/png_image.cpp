#include "machine/frontends/png_image.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <new>

namespace machine {

namespace {

struct PngWriter {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngWriter() {
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
  }
};

struct Output {
  std::vector<uint8_t> bytes;
  std::string error;
};

void on_png_error(png_structp png, png_const_charp message) {
  auto* encoding = static_cast<Output*>(png_get_error_ptr(png));
  encoding->error = message ? message : "libpng error";
  png_longjmp(png, 1);
}
void on_png_warning(png_structp, png_const_charp) {}

void on_png_write(png_structp png, png_bytep data, png_size_t length) {
  auto* encoding = static_cast<Output*>(png_get_io_ptr(png));
  try {
    encoding->bytes.insert(encoding->bytes.end(), data, data + length);
  } catch (const std::bad_alloc&) {
    png_error(png, "out of memory");
  }
}
void on_png_flush(png_structp) {}

// What goes into the header and how the rows are packed.
struct Format {
  int bit_depth = 8;
  int colour_type = PNG_COLOR_TYPE_RGB;
  const png_color* palette = nullptr;   // with PNG_COLOR_TYPE_PALETTE
  int palette_size = 0;
  PngEncoding encoding = PngEncoding::standard;
  bool unfiltered = false;
  bool runs = false;
};

// libpng's part, apart from every object with a destructor, since its errors
// come back by longjmp.
bool write_png_rows(png_structp png, png_infop info, png_bytepp rows, int width, int height, const Format& f) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), f.bit_depth,
               f.colour_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (f.palette) png_set_PLTE(png, info, f.palette, f.palette_size);
  if (f.encoding == PngEncoding::quick || f.unfiltered) png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  if (f.encoding == PngEncoding::quick) png_set_compression_level(png, 1);
  // A screen of few colours is long runs of the same bytes: packed as runs.
  if (f.runs) png_set_compression_strategy(png, Z_RLE);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}

bool encode(const uint8_t* pixels, size_t row_bytes, int width, int height, const Format& format,
            std::vector<uint8_t>& out, std::string& error) {
  std::vector<png_bytep> rows(static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) rows[static_cast<size_t>(y)] = const_cast<png_bytep>(pixels + static_cast<size_t>(y) * row_bytes);

  Output output;
  PngWriter w;
  w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &output, on_png_error, on_png_warning);
  if (w.png) w.info = png_create_info_struct(w.png);
  if (!w.png || !w.info) {
    error = "out of memory";
    return false;
  }
  png_set_write_fn(w.png, &output, on_png_write, on_png_flush);
  if (!write_png_rows(w.png, w.info, rows.data(), width, height, format)) {
    error = output.error;
    return false;
  }
  out = std::move(output.bytes);
  return true;
}

}  // namespace

bool encode_png_rgb(const uint8_t* rgb, int width, int height, PngEncoding encoding, std::vector<uint8_t>& out,
                    std::string& error) {
  Format f;
  f.encoding = encoding;
  return encode(rgb, static_cast<size_t>(width) * 3, width, height, f, out, error);
}

bool encode_png_16_colours(const uint8_t* indices, int width, int height, const uint32_t (&palette)[16],
                           std::vector<uint8_t>& out, std::string& error) {
  // Two pixels a byte, the left one in the high nibble.
  const size_t row_bytes = (static_cast<size_t>(width) + 1) / 2;
  std::vector<uint8_t> packed(row_bytes * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = indices + static_cast<size_t>(y) * width;
    uint8_t* row = packed.data() + static_cast<size_t>(y) * row_bytes;
    const int pairs = width / 2;
    for (int x = 0; x < pairs; ++x) row[x] = static_cast<uint8_t>((in[2 * x] & 0x0F) << 4 | (in[2 * x + 1] & 0x0F));
    if (width % 2) row[pairs] = static_cast<uint8_t>((in[width - 1] & 0x0F) << 4);
  }
  png_color colours[16];
  for (int i = 0; i < 16; ++i)
    colours[i] = {static_cast<png_byte>(palette[i] >> 16), static_cast<png_byte>(palette[i] >> 8),
                  static_cast<png_byte>(palette[i])};
  Format f;
  f.bit_depth = 4;
  f.colour_type = PNG_COLOR_TYPE_PALETTE;
  f.palette = colours;
  f.palette_size = 16;
  f.unfiltered = true;
  f.runs = true;
  return encode(packed.data(), row_bytes, width, height, f, out, error);
}

}  // namespace machine
