/*
 * Checks that a display written as a PNG file reads back as the very pixels render_rgb gives, and
 * that a write which fails says why and leaves an earlier file as it was. The screen tests go
 * through snapshot_round_trip, which writes the file, decodes it with libpng and compares. The
 * replacement tests put an older file in a scratch folder first, then look at its permissions, its
 * bytes and the names around it to see what the writer left. The full-disk case runs in a child
 * process, because its file size limit and signal setting would otherwise stay in force for the
 * tests that follow.
 */
#include "machine/frontends/png_snapshot.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "scratch_folder.h"

namespace {

using machine::DisplayAdapter;

// Reads a PNG back as 0xRRGGBB pixels with libpng.
bool read_png(const std::string& path, std::vector<uint32_t>& pixels, int& width, int& height) {
  // libpng's simplified reader wants a zeroed structure with the version filled in before the
  // first call.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  // The format is set after the header is read and before the buffer is sized: libpng then
  // converts whatever the file holds to three bytes a pixel, and PNG_IMAGE_SIZE counts on that
  // layout.
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> buffer(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means rows packed without padding, which the 3 * i indexing below relies on.
  if (!png_image_finish_read(&image, nullptr, buffer.data(), 0, nullptr)) return false;
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  pixels.resize(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = (uint32_t{buffer[3 * i]} << 16) | (uint32_t{buffer[3 * i + 1]} << 8) | buffer[3 * i + 2];
  return true;
}

// Only builds the path and creates nothing. The folder is shared, so each caller brings a file
// name of its own.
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
  // Comparing whole vectors covers the pixel count as well as the colours.
  EXPECT_EQ(got, expected);
  std::remove(path.c_str());
  // The EXPECT checks above let the test run on after a failed read, so the vector is brought to
  // full size to keep the callers' fixed indexes inside it.
  got.resize(static_cast<size_t>(width) * height);
  return got;
}

TEST(PngSnapshot, GraphicsScreenReadsBackAsRendered) {
  DisplayAdapter d;
  d.set_graphics_mode();
  // One pixel in each column, so none overwrites another: x = 5 lands on row 15 with colour index
  // 5.
  for (int x = 0; x < 640; ++x) d.set_pixel(x, (x * 3) % 480, static_cast<uint8_t>(x & 15));
  // The register changes after the pixels are drawn, so the file must show the palette as it
  // stands at the time of the snapshot.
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
  // The line just above the cursor is still black, which pins the cursor's top edge.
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

// Binary mode, so that the bytes are compared as they are on disk.
std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Sorted, because a directory iterator gives names in no set order. Comparing the full list shows
// up a temporary file left behind.
std::vector<std::string> folder_names(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(PngSnapshot, AnExistingFileIsReplacedWholeKeepingItsPermissionsAndLinks) {
  namespace fs = std::filesystem;
  test_support::ScratchFolder dir("feldhell_png");
  DisplayAdapter d;
  d.set_graphics_mode();
  const fs::perms mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  // The unnamed stream closes at the end of the statement, so the text is on disk before the
  // permissions change.
  std::ofstream(dir.path() / "shot.png") << "an earlier snapshot";
  fs::permissions(dir.path() / "shot.png", mode);
  fs::create_symlink("shot.png", dir.path() / "link.png");
  // The second round writes through the link, yet the picture is read from shot.png: the link must
  // survive and its target take the new content.
  for (const char* name : {"shot.png", "link.png"}) {
    SCOPED_TRACE(name);
    std::string error;
    ASSERT_TRUE(machine::write_png_snapshot(d, (dir.path() / name).string(), error)) << error;
    std::vector<uint32_t> pixels;
    int w = 0, h = 0;
    EXPECT_TRUE(read_png((dir.path() / "shot.png").string(), pixels, w, h));
    EXPECT_EQ(w, 640);
    EXPECT_EQ(fs::status(dir.path() / "shot.png").permissions(), mode);
    EXPECT_TRUE(fs::is_symlink(dir.path() / "link.png"));
    EXPECT_EQ(folder_names(dir.path()), (std::vector<std::string>{"link.png", "shot.png"}));
  }
}

TEST(PngSnapshot, WhatCannotBeWrittenIsRefusedWithOneLine) {
  test_support::ScratchFolder dir("feldhell_png");
  DisplayAdapter d;
  struct Case {
    std::string path;
    const char* reason;
  };
  const Case cases[] = {
      {"/dev/full", "No space left on device"},   // a device is written in place
      {dir.path().string(), "directory"},
      {"", "no snapshot file name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string error;
    EXPECT_FALSE(machine::write_png_snapshot(d, c.path, error));
    EXPECT_NE(error.find(c.path), std::string::npos) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

// A full file system, made with a limit on the file size in a child process.
void snapshot_under_a_size_limit(const std::string& path) {
  // With the signal ignored, a write past the limit fails with "File too large" instead of killing
  // the process.
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{512, 512};   // a 640x480 screen of lines takes more
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(10);
  DisplayAdapter d;
  d.set_graphics_mode();
  for (int x = 0; x < 640; ++x) d.set_pixel(x, (x * 7) % 480, static_cast<uint8_t>(x & 15));
  std::string error;
  const bool written = machine::write_png_snapshot(d, path, error);
  // The parent matches this text on stderr. Exit code 0 means the write was refused, 11 that it
  // went through, 10 that the limit could not be set.
  std::fprintf(stderr, "[%s]\n", error.c_str());
  std::_Exit(written ? 11 : 0);
}

TEST(PngSnapshot, AFullFileSystemLeavesTheEarlierFileAsItWas) {
  test_support::ScratchFolder dir("feldhell_png");
  const std::string path = (dir.path() / "full.png").string();
  std::ofstream(path) << "an earlier snapshot";
  EXPECT_EXIT(snapshot_under_a_size_limit(path), ::testing::ExitedWithCode(0),
              "\\[cannot write snapshot .*full\\.png: File too large\\]");
  EXPECT_EQ(file_text(path), "an earlier snapshot");
  EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"full.png"});
}

}  // namespace
