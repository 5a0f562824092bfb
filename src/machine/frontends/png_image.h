#pragma once
// An RGB picture encoded as PNG bytes in memory (libpng).
#include <cstdint>
#include <string>
#include <vector>

namespace machine {

inline constexpr int png_default_compression = -1;   // zlib's own choice

// rgb: height rows of width pixels, 3 bytes each (R, G, B). compression_level
// 0..9, or png_default_compression. False with libpng's reason in error.
bool encode_png_rgb(const uint8_t* rgb, int width, int height, int compression_level, std::vector<uint8_t>& out,
                    std::string& error);

}  // namespace machine
