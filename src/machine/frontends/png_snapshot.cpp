#include "machine/frontends/png_snapshot.h"

#include "machine/frontends/png_image.h"
#include "machine/frontends/whole_file.h"

#include <vector>

namespace machine {

bool write_png_snapshot(const DisplayAdapter& display, const std::string& path, std::string& error) {
  auto fail = [&](const std::string& why) {
    error = "cannot write snapshot " + path + ": " + why;
    return false;
  };
  if (path.empty()) {
    error = "no snapshot file name given";
    return false;
  }
  std::vector<uint32_t> pixels;
  int width = 0, height = 0;
  display.render_rgb(pixels, width, height);
  // Rows of R, G, B bytes.
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  for (size_t i = 0; i < pixels.size(); ++i) {
    rgb[3 * i] = static_cast<uint8_t>(pixels[i] >> 16);
    rgb[3 * i + 1] = static_cast<uint8_t>(pixels[i] >> 8);
    rgb[3 * i + 2] = static_cast<uint8_t>(pixels[i]);
  }
  std::vector<uint8_t> bytes;
  std::string why;
  if (!encode_png_rgb(rgb.data(), width, height, PngEncoding::standard, bytes, why)) return fail(why);
  return write_whole_file(path, bytes.data(), bytes.size(), why) || fail(why);
}

}  // namespace machine
