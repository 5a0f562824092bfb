#include "machine/frontends/png_image.h"

#include <png.h>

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

// libpng's part, apart from every object with a destructor, since its errors
// come back by longjmp.
bool write_png_rows(png_structp png, png_infop info, png_bytepp rows, int width, int height, PngEncoding encoding) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (encoding == PngEncoding::quick) {
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, 1);
  }
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

bool encode_png_rgb(const uint8_t* rgb, int width, int height, PngEncoding encoding, std::vector<uint8_t>& out,
                    std::string& error) {
  std::vector<png_bytep> rows(static_cast<size_t>(height));
  for (int y = 0; y < height; ++y)
    rows[static_cast<size_t>(y)] = const_cast<png_bytep>(rgb + static_cast<size_t>(y) * static_cast<size_t>(width) * 3);

  Output output;
  PngWriter w;
  w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &output, on_png_error, on_png_warning);
  if (w.png) w.info = png_create_info_struct(w.png);
  if (!w.png || !w.info) {
    error = "out of memory";
    return false;
  }
  png_set_write_fn(w.png, &output, on_png_write, on_png_flush);
  if (!write_png_rows(w.png, w.info, rows.data(), width, height, encoding)) {
    error = output.error;
    return false;
  }
  out = std::move(output.bytes);
  return true;
}

}  // namespace machine
