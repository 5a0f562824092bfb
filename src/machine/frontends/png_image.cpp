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

// Where the rows come from: row(y) points at row y, packed as the header says.
using RowSource = const uint8_t* (*)(const void* context, int y);

// libpng's part, apart from every object with a destructor, since its errors
// come back by longjmp.
bool write_png_rows(png_structp png, png_infop info, RowSource row, const void* context, int width, int height,
                    const Format& f) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), f.bit_depth,
               f.colour_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (f.palette) png_set_PLTE(png, info, f.palette, f.palette_size);
  if (f.encoding == PngEncoding::quick || f.unfiltered) png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  if (f.encoding == PngEncoding::quick) png_set_compression_level(png, 1);
  // A screen of few colours is long runs of the same bytes: packed as runs
  // (matches one byte back only). zlib's full window all the same: with a
  // small one it slides, and clears its hash table, every few hundred bytes.
  // Blocks of 512 symbols: fewer to plan than with less room, each quicker
  // to plan than with more (the quickest of the sizes on a screen).
  if (f.runs) {
    png_set_compression_strategy(png, Z_RLE);
    png_set_compression_window_bits(png, 15);
    png_set_compression_mem_level(png, 3);
  }
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) png_write_row(png, row(context, y));
  png_write_end(png, nullptr);
  return true;
}

bool encode(RowSource row, const void* context, int width, int height, const Format& format,
            std::vector<uint8_t>& out, std::string& error) {
  Output output;
  PngWriter w;
  w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &output, on_png_error, on_png_warning);
  if (w.png) w.info = png_create_info_struct(w.png);
  if (!w.png || !w.info) {
    error = "out of memory";
    return false;
  }
  png_set_write_fn(w.png, &output, on_png_write, on_png_flush);
  if (!write_png_rows(w.png, w.info, row, context, width, height, format)) {
    error = output.error;
    return false;
  }
  out = std::move(output.bytes);
  return true;
}

// A row of colour indices two a byte, the left one in the high nibble (apart
// pointers, so that the compiler packs many at once).
void pack_nibbles(const uint8_t* __restrict in, uint8_t* __restrict out, int width) {
  const int pairs = width / 2;
  for (int x = 0; x < pairs; ++x) out[x] = static_cast<uint8_t>((in[2 * x] & 0x0F) << 4 | (in[2 * x + 1] & 0x0F));
  if (width % 2) out[pairs] = static_cast<uint8_t>((in[width - 1] & 0x0F) << 4);
}

}  // namespace

bool encode_png_rgb(const uint8_t* rgb, int width, int height, PngEncoding encoding, std::vector<uint8_t>& out,
                    std::string& error) {
  struct Rows {
    const uint8_t* rgb;
    size_t bytes;
  } rows{rgb, static_cast<size_t>(width) * 3};
  Format f;
  f.encoding = encoding;
  return encode([](const void* c, int y) {
    const auto& r = *static_cast<const Rows*>(c);
    return r.rgb + static_cast<size_t>(y) * r.bytes;
  }, &rows, width, height, f, out, error);
}

bool encode_png_16_colours(const uint8_t* indices, int width, int height, const uint32_t (&palette)[16],
                           std::vector<uint8_t>& out, std::string& error) {
  // Each row packed as it is written, two pixels a byte, the left one in the high nibble.
  struct Rows {
    const uint8_t* indices;
    int width;
    std::vector<uint8_t> packed;
  } rows{indices, width, std::vector<uint8_t>((static_cast<size_t>(width) + 1) / 2)};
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
  return encode([](const void* c, int y) {
    auto& r = *const_cast<Rows*>(static_cast<const Rows*>(c));
    pack_nibbles(r.indices + static_cast<size_t>(y) * r.width, r.packed.data(), r.width);
    return static_cast<const uint8_t*>(r.packed.data());
  }, &rows, width, height, f, out, error);
}

}  // namespace machine
