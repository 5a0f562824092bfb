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
  // The screen never shows more than its 16 colours: 4 bits a pixel and their
  // palette; in graphics mode straight from the adapter's memory.
  std::vector<uint8_t> text;
  int width = DisplayAdapter::gfx_width, height = DisplayAdapter::gfx_height;
  const uint8_t* indices = display.framebuffer().data();
  if (display.mode() != DisplayAdapter::Mode::graphics640x480) {
    display.render_indices(text, width, height);
    indices = text.data();
  }
  uint32_t palette[16];
  for (int i = 0; i < 16; ++i) palette[i] = display.index_to_rgb888(static_cast<uint8_t>(i));
  std::vector<uint8_t> bytes;
  std::string why;
  if (!encode_png_16_colours(indices, width, height, palette, bytes, why)) return fail(why);
  return write_whole_file(path, bytes.data(), bytes.size(), why) || fail(why);
}

}  // namespace machine
