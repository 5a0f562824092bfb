/*
 * Checks that a display written as PNG comes back from libpng with the pixels the adapter renders.
 * Both screen tests fill a DisplayAdapter, send it through one shared round trip, then compare
 * chosen pixels with fixed colours, because a wrong rendering would still match itself in the
 * round trip. The last test takes a path that cannot be opened and looks for the path and the
 * cause in the error text.
 */
#include "machine/frontends/png_snapshot.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using machine::DisplayAdapter;

// Reads a PNG back as 0xRRGGBB pixels with libpng.
bool read_png(const std::string& path, std::vector<uint32_t>& pixels, int& width, int& height) {
  png_image image{};
  // libpng's simplified reader wants the struct zeroed and its version set before the first call.
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  // The size follows from image.format, so the format must be set first: 640 x 480 in RGB takes
  // 921600 bytes.
  std::vector<png_byte> buffer(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, buffer.data(), 0, nullptr)) return false;
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  pixels.resize(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = (uint32_t{buffer[3 * i]} << 16) | (uint32_t{buffer[3 * i + 1]} << 8) | buffer[3 * i + 2];
  return true;
}

std::string temp_path(const std::string& name) {
  return (std::filesystem::path(::testing::TempDir()) / name).string();
}

// Writes the display as PNG, reads it back and compares it with render_rgb;
// returns the pixels read.
std::vector<uint32_t> snapshot_round_trip(const DisplayAdapter& d, const char* name, int width, int height) {
  const std::string path = temp_path(name);
  std::string error;
  EXPECT_TRUE(machine::write_png_snapshot(d, path, error)) << error;
  std::vector<uint32_t> expected, got;
  int ew = 0, eh = 0, gw = 0, gh = 0;
  d.render_rgb(expected, ew, eh);
  EXPECT_TRUE(read_png(path, got, gw, gh));
  EXPECT_EQ(gw, width);
  EXPECT_EQ(gh, height);
  EXPECT_EQ(got, expected);
  std::remove(path.c_str());
  // The checks above do not stop on failure, so after a failed read this keeps the callers' fixed
  // indexes in bounds.
  got.resize(static_cast<size_t>(width) * height);
  return got;
}

TEST(PngSnapshot, GraphicsScreenReadsBackAsRendered) {
  DisplayAdapter d;
  d.set_graphics_mode();
  for (int x = 0; x < 640; ++x) d.set_pixel(x, (x * 3) % 480, static_cast<uint8_t>(x & 15));
  // Set after drawing: the pixels keep index 5 and only its colour changes. 62 is binary 111110,
  // red and green at full (FF) and blue at its weak bit alone (55).
  d.set_palette_register(5, 62);
  const std::vector<uint32_t> got = snapshot_round_trip(d, "gfx_snapshot.png", 640, 480);
  EXPECT_EQ(got[5 * 3 * 640 + 5], 0xFFFF55u);   // index 5 now shows EGA colour 62
}

TEST(PngSnapshot, TextScreenReadsBackAsRendered) {
  DisplayAdapter d;
  const char* text = "CQ CQ DE TEST";
  for (int i = 0; text[i]; ++i) d.set_cell(i, 2, {static_cast<uint8_t>(text[i]), 0x1F});
  const std::vector<uint32_t> got = snapshot_round_trip(d, "text_snapshot.png", 640, 400);
  EXPECT_EQ(got[32 * 640], 0x0000AAu);   // the blue background of the first cell of row 2
  // The cursor, at its power-on place, shows as the underline of cell 0, 0.
  for (int y : {13, 14}) EXPECT_EQ(got[y * 640 + 4], 0xAAAAAAu) << y;
  EXPECT_EQ(got[12 * 640 + 4], 0u);
}

TEST(PngSnapshot, UnwritablePathFailsWithAClearError) {
  DisplayAdapter d;
  const std::string path = temp_path("no_such_directory/deeper/shot.png");
  std::string error;
  EXPECT_FALSE(machine::write_png_snapshot(d, path, error));
  EXPECT_NE(error.find(path), std::string::npos) << error;
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
