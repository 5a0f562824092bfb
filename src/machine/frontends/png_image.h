#pragma once
// A picture encoded as PNG bytes in memory (libpng): RGB, or 16 colours by
// index, 4 bits a pixel.
#include <cstdint>
#include <string>
#include <vector>

namespace machine {

enum class PngEncoding {
  standard,   // libpng's own choices: row filters picked per row, zlib's default level
  quick,      // no row filters, zlib's fastest level: a few times quicker, a little larger
};

// rgb: height rows of width pixels, 3 bytes each (R, G, B). False with
// libpng's reason in error.
bool encode_png_rgb(const uint8_t* rgb, int width, int height, PngEncoding encoding, std::vector<uint8_t>& out,
                    std::string& error);
// indices: height rows of width colour indices (0..15), each showing as
// palette[index] (0xRRGGBB). Unfiltered rows packed as runs: a screen of
// few colours comes out small, and quickly.
bool encode_png_16_colours(const uint8_t* indices, int width, int height, const uint32_t (&palette)[16],
                           std::vector<uint8_t>& out, std::string& error);

}  // namespace machine
