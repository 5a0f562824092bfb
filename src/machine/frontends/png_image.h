#pragma once
// An RGB picture encoded as PNG bytes in memory (libpng).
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

}  // namespace machine
