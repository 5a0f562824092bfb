// The run's text reading: the picture's pixels as the painter puts them
// (both copies, colour index 15 blank to 0 darkest) read into lines; a
// realtime run's file written again when 10 s of machine time have passed
// and the text changed, whole at the end; times as machine time or UTC;
// the latest line handed to the window.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/text_reading.h"
#include "binary_run.h"
#include "bitmap_fonts.h"
#include "machine/core/clock.h"
#include "machine/devices/display/display_adapter.h"
#include "scratch_folder.h"

namespace {

namespace fs = std::filesystem;

// Paints the text's columns from column `first` on, one column each
// 1/17.5 s from machine time `at_s`, as the painter does (copy A at x + 1
// from row 314 up, copy B at x from row 300 up); the blank columns after it
// up to `until_s`. Returns the column after the last.
int paint(app::TextReading& reading, const machine::DisplayAdapter& display, const std::string& text, int first,
          double at_s, double until_s) {
  const std::vector<uint8_t> bits = bitmap_fonts::text_half_pixels(bitmap_fonts::our_font(), text);
  const double column_s = 14 / 245.0;
  int column = first;
  for (double t = at_s; t < until_s; t += column_s, ++column) {
    const size_t k = static_cast<size_t>(column - first) * 14;
    for (int row = 0; row < 14; ++row) {
      const bool ink = k + static_cast<size_t>(row) < bits.size() && bits[k + static_cast<size_t>(row)];
      const uint8_t colour = ink ? 0 : 15;
      const int x = column % 628;
      const int64_t cycles = machine::cycles_from_seconds(t);
      reading.pixel_put(display, x + 1, 314 - row, colour, cycles);
      reading.pixel_put(display, x, 300 - row, colour, cycles);
    }
  }
  return column;
}

TEST(TextReading, ALiveRunsFileIsWrittenAgainEveryTenSecondsOnceTheTextChanged) {
  test_support::ScratchFolder dir("feldhell_text_reading");
  const fs::path file = dir.path() / "t.txt";
  app::TextReadingSettings settings;
  settings.path = file.string();
  settings.rewrite_every_cycles = machine::cycles_from_seconds(10);
  std::string shown;
  settings.on_line = [&](const std::string& line) { shown = line; };
  app::TextReading reading(settings);
  machine::DisplayAdapter display;
  auto frame_at = [&](double s) { reading.frame(display, machine::cycles_from_seconds(s)); };

  int column = paint(reading, display, "  CQ DE Q9ZZX", 0, 0.0, 9.5);
  frame_at(9.5);
  EXPECT_FALSE(fs::exists(file)) << "not before 10 s";
  frame_at(10.0);
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(binary_run::read_text(file), "00:00:00.6\tCQ DE Q9ZZX\n");
  EXPECT_EQ(shown, "00:00:00.6  CQ DE Q9ZZX");

  column = paint(reading, display, "  Q9YAB K", column, 10.0, 19.9);
  frame_at(19.9);
  EXPECT_EQ(binary_run::read_text(file), "00:00:00.6\tCQ DE Q9ZZX\n") << "not again within 10 s";
  frame_at(20.0);
  EXPECT_EQ(binary_run::read_text(file), "00:00:00.6\tCQ DE Q9ZZX\n00:00:10.6\tQ9YAB K\n");
  fs::remove(file);
  frame_at(30.0);
  EXPECT_FALSE(fs::exists(file)) << "nothing new: not written";

  paint(reading, display, "  K", column, 30.0, 31.0);
  std::string error;
  ASSERT_TRUE(reading.finish(error)) << error;
  EXPECT_EQ(binary_run::read_text(file), "00:00:00.6\tCQ DE Q9ZZX\n00:00:10.6\tQ9YAB K\n00:00:30.6\tK\n");
  EXPECT_EQ(shown, "00:00:30.6  K");
  // Each call at the time of its first glyph: Q9ZZX 48 columns (2.7 s) and a blank one into the first line.
  EXPECT_EQ(reading.heard_json(),
            "[\n    {\"call\": \"Q9ZZX\", \"first\": \"00:00:02.8\", \"last\": \"00:00:02.8\", \"count\": 1},"
            "\n    {\"call\": \"Q9YAB\", \"first\": \"00:00:10.6\", \"last\": \"00:00:10.6\", \"count\": 1}\n  ]");
}

TEST(TextReading, LiveAudiosLinesAreTimedInUtc) {
  app::TextReadingSettings settings;
  settings.clock = app::TextClock::utc;
  double now = 1746108202.0;   // 2025-05-01 14:03:22 UTC at machine time 10 s, below
  settings.utc_now_s = [&] { return now; };
  app::TextReading reading(settings);
  machine::DisplayAdapter display;
  paint(reading, display, "  CQ DE Q9ZZX", 0, 0.0, 9.0);
  reading.frame(display, machine::cycles_from_seconds(10.0));
  now += 100;   // the host's clock later on does not move what was read before
  std::string error;
  ASSERT_TRUE(reading.finish(error)) << error;
  EXPECT_EQ(reading.text_file(), "2025-05-01 14:03:12 UTC\tCQ DE Q9ZZX\n");
}

}  // namespace
