// The tape's files: how they are named and timed, the picture of the strips
// with their labels, the colours as they were at each write, one file an
// hour, a live run's rewrites, a copy under another name, and failures
// reported rather than lost.
#include "machine/frontends/tape_recorder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "machine/core/clock.h"
#include "machine/devices/display/display_adapter.h"
#include "png_file.h"
#include "scratch_folder.h"
#include "tape_reading.h"

namespace {

namespace fs = std::filesystem;
using machine::DisplayAdapter;
using machine::TapeLayout;
using machine::TapeRecorder;
using machine::TapeSettings;

constexpr int64_t second = machine::pit_input_hz;

// Paints `count` columns from column `first` on, as the receiver does (copy A
// then copy B of each level, bottom row first), colour index (column + row)
// % 16, one column every cycles_per_column from start_cycles (by default as
// if every column had come at that pace from the start).
void paint(TapeRecorder& tape, const DisplayAdapter& display, int64_t first, int64_t count,
           int64_t cycles_per_column, int64_t start_cycles = -1) {
  if (start_cycles < 0) start_cycles = first * cycles_per_column;
  for (int64_t c = first; c < first + count; ++c) {
    const int x = static_cast<int>(c % 628);
    const int64_t t = start_cycles + (c - first) * cycles_per_column;
    for (int row = 0; row < 14; ++row) {
      const uint8_t colour = static_cast<uint8_t>((c + row) % 16);
      tape.pixel_put(display, x + 1, 314 - row, colour, t);
      tape.pixel_put(display, x, 300 - row, colour, t);
    }
  }
}

test_support::RgbPicture read(const fs::path& path) {
  test_support::RgbPicture picture;
  EXPECT_TRUE(test_support::read_png_rgb(path.string(), picture)) << path;
  return picture;
}

// Whether the label's text is drawn at strip s of the picture, pixel for pixel.
bool label_shows(const test_support::RgbPicture& picture, int s, const std::string& text) {
  machine::RgbImage expected;
  expected.width = static_cast<int>(text.size()) * 8;
  expected.height = 8;
  expected.rgb.assign(static_cast<size_t>(expected.width) * 8 * 3, 0);
  machine::draw_text(expected, 0, 0, text, 0xFFFFFF);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < expected.width; ++x) {
      const bool ink = expected.rgb[(static_cast<size_t>(y) * expected.width + x) * 3] != 0;
      const uint32_t got = picture.at(TapeLayout::margin + x, TapeLayout::label_top(s) + y);
      if (got != (ink ? machine::tape_label_rgb : machine::tape_background_rgb)) return false;
    }
  return true;
}

// A scratch folder, a display in graphics mode and the tape's settings with
// its file in the folder: what each recording test starts from.
class TapeRecording : public ::testing::Test {
 protected:
  TapeRecording() {
    display.set_graphics_mode();
    settings.path = (dir.path() / "t.png").string();
  }
  test_support::ScratchFolder dir{"feldhell_tape"};
  DisplayAdapter display;
  TapeSettings settings;
};

TEST(TapeRecorder, FilesAreNamedByTheirHour) {
  struct Case {
    const char* path;
    int64_t hour;
    const char* file;
  };
  const Case cases[] = {
      {"tape.png", 0, "tape.png"},          {"tape.png", 1, "tape-2.png"},
      {"dir/t.PNG", 2, "dir/t-3.PNG"},      {"tape", 1, "tape-2"},
      {"dir.png/tape", 1, "dir.png/tape-2"}, {"dir/.png", 1, "dir/.png-2"},
      {"a.png", 23, "a-24.png"},
  };
  for (const Case& c : cases) EXPECT_EQ(machine::tape_file_for_hour(c.path, c.hour), c.file) << c.path << " " << c.hour;
}

TEST(TapeRecorder, LabelsGiveMachineTimeOrUtc) {
  EXPECT_EQ(machine::machine_time_label(0), "00:00:00.0");
  EXPECT_EQ(machine::machine_time_label(machine::cycles_from_seconds(57.14)), "00:00:57.1");
  EXPECT_EQ(machine::machine_time_label(machine::cycles_from_seconds(3723.46)), "01:02:03.5");
  EXPECT_EQ(machine::machine_time_label(machine::cycles_from_seconds(100 * 3600.0)), "100:00:00.0");
  EXPECT_EQ(machine::utc_label(0), "1970-01-01 00:00:00 UTC");
  EXPECT_EQ(machine::utc_label(1700000000.4), "2023-11-14 22:13:20 UTC");
}

TEST_F(TapeRecording, TheFileHoldsEveryColumnInStripsUnderTheirTimes) {
  settings.strip_columns = 200;
  TapeRecorder tape(settings);
  const int64_t per_column = second / 17;
  paint(tape, display, 0, 500, per_column);   // two strips and half of a third
  std::string error;
  ASSERT_TRUE(tape.finish(error)) << error;
  EXPECT_EQ(tape.files_written(), std::vector<std::string>{settings.path});

  const test_support::RgbPicture picture = read(settings.path);
  const TapeLayout layout{200};
  ASSERT_EQ(picture.width, layout.width());
  ASSERT_EQ(picture.height, layout.height(3));
  for (int s = 0; s < 3; ++s)
    EXPECT_TRUE(label_shows(picture, s, machine::machine_time_label(s * 200 * per_column))) << "strip " << s;
  const test_support::TapeHalfPixels levels = test_support::read_tape_half_pixels(picture, 200);
  ASSERT_EQ(levels.copy_b.size(), 500u * 14);
  ASSERT_EQ(levels.copy_a, levels.copy_b);
  for (size_t k = 0; k < levels.copy_b.size(); ++k)
    ASSERT_EQ(levels.copy_b[k], display.index_to_rgb888(static_cast<uint8_t>((k / 14 + k % 14) % 16))) << k;
  // The rest of the last strip was never painted.
  const int top = TapeLayout::band_top(2);
  for (int c = 100; c < 200; ++c) EXPECT_EQ(picture.at(TapeLayout::margin + c, top), machine::tape_background_rgb);
  // Copy A stands one column right of copy B, as on the screen.
  EXPECT_EQ(picture.at(TapeLayout::margin, top + 27), machine::tape_background_rgb);
}

TEST_F(TapeRecording, EachPixelKeepsThePaletteOfItsWrite) {
  settings.strip_columns = 50;
  TapeRecorder tape(settings);
  paint(tape, display, 0, 10, 1000);
  const uint32_t before = display.index_to_rgb888(3);
  display.set_palette_register(3, 0x3F);   // colour index 3 now shows white
  paint(tape, display, 10, 10, 1000);
  std::string error;
  ASSERT_TRUE(tape.finish(error)) << error;
  const test_support::TapeHalfPixels levels = test_support::read_tape_half_pixels(read(settings.path), 50);
  // Column 0 row 3 and column 13 row 6 were both painted in index 3.
  EXPECT_EQ(levels.copy_b[0 * 14 + 3], before);
  EXPECT_EQ(levels.copy_b[13 * 14 + 6], 0xFFFFFFu);
}

TEST_F(TapeRecording, OneFileAnHourHoldsTheStripsThatBeganInIt) {
  settings.strip_columns = 50;
  const int64_t tenth = second / 10;
  settings.cycles_per_file = 100 * tenth;   // an "hour" of 10 s
  TapeRecorder tape(settings);
  // Strips of 5 s begin at 0, 5, 10 and 15 s; then nothing is painted until
  // 35 s: hour 2 has no strip and no file, hour 3 has the last strip.
  paint(tape, display, 0, 200, tenth);
  EXPECT_EQ(tape.file_hour(), 1);
  EXPECT_EQ(tape.columns().dropped(), 100) << "the first hour's columns are let go once written";
  paint(tape, display, 200, 30, tenth, 350 * tenth);
  std::string error;
  ASSERT_TRUE(tape.finish(error)) << error;
  const std::vector<std::string> expected = {settings.path, (dir.path() / "t-2.png").string(),
                                             (dir.path() / "t-4.png").string()};
  EXPECT_EQ(tape.files_written(), expected);
  EXPECT_FALSE(fs::exists(dir.path() / "t-3.png"));
  struct FileCase {
    const char* name;
    int strips;
    int64_t first_column;
  };
  const FileCase files[] = {{"t.png", 2, 0}, {"t-2.png", 2, 100}, {"t-4.png", 1, 200}};
  for (const FileCase& f : files) {
    const test_support::RgbPicture picture = read(dir.path() / f.name);
    EXPECT_EQ(picture.height, TapeLayout{50}.height(f.strips)) << f.name;
    const test_support::TapeHalfPixels levels = test_support::read_tape_half_pixels(picture, 50);
    ASSERT_FALSE(levels.copy_b.empty()) << f.name;
    EXPECT_EQ(levels.copy_b[0], display.index_to_rgb888(static_cast<uint8_t>(f.first_column % 16))) << f.name;
  }
}

TEST_F(TapeRecording, ALiveRunsTapeIsWrittenAgainWhenTheIntervalHasPassedAndSomethingIsNew) {
  settings.strip_columns = 200;
  settings.rewrite_every_cycles = 10 * second;
  TapeRecorder tape(settings);
  const int64_t per_column = second / 17;   // 17 columns a second
  auto columns_in_file = [&] {
    return test_support::read_tape_half_pixels(read(settings.path), 200).copy_b.size() / 14;
  };
  struct Step {
    double paint_to_s;   // columns painted up to this time, then a pacing point
    bool written;        // the file is written (again) there
  };
  const Step steps[] = {
      {5, false},      // not yet 10 s
      {12, true},      // every column up to now
      {18, false},     // 10 s have not passed since
      {22.5, true},    // again
      {22.6, false},
  };
  int64_t painted = 0, in_file = 0;
  size_t writes = 0;
  for (const Step& step : steps) {
    const int64_t upto = static_cast<int64_t>(step.paint_to_s * 17);
    paint(tape, display, painted, upto - painted, per_column);
    painted = upto;
    tape.frame(display, machine::cycles_from_seconds(step.paint_to_s));
    if (step.written) {
      ++writes;
      in_file = painted;
    }
    EXPECT_EQ(tape.files_written().size(), writes) << step.paint_to_s;
    if (writes > 0) {
      EXPECT_EQ(columns_in_file(), static_cast<size_t>(in_file)) << step.paint_to_s;
    }
  }
  // The last columns are written 10 s on; after that nothing is new, and the
  // interval alone does not write the file again.
  tape.frame(display, machine::cycles_from_seconds(33));
  EXPECT_EQ(tape.files_written().size(), writes + 1);
  EXPECT_EQ(columns_in_file(), static_cast<size_t>(painted));
  tape.frame(display, machine::cycles_from_seconds(45));
  EXPECT_EQ(tape.files_written().size(), writes + 1);
  std::string error;
  ASSERT_TRUE(tape.finish(error)) << error;
  EXPECT_EQ(columns_in_file(), static_cast<size_t>(painted));
}

TEST_F(TapeRecording, WithoutARewriteIntervalTheFileIsWrittenAtTheEndOnly) {
  TapeRecorder tape(settings);
  paint(tape, display, 0, 700, second / 17);
  tape.frame(display, 3600 * second);
  EXPECT_FALSE(fs::exists(settings.path));
  std::string error;
  ASSERT_TRUE(tape.finish(error)) << error;
  EXPECT_TRUE(fs::exists(settings.path));
}

TEST_F(TapeRecording, ACopyUnderAnotherNameHoldsTheTapeSoFar) {
  settings.strip_columns = 200;
  TapeRecorder tape(settings);
  paint(tape, display, 0, 250, 1000);
  std::string error;
  const fs::path copy = dir.path() / "printed.png";
  ASSERT_TRUE(tape.save_copy(copy.string(), error)) << error;
  EXPECT_FALSE(fs::exists(settings.path)) << "the tape itself is written at its own times";
  EXPECT_EQ(test_support::read_tape_half_pixels(read(copy), 200).copy_b.size(), 250u * 14);
  EXPECT_TRUE(tape.files_written().empty());
  EXPECT_FALSE(tape.save_copy((dir.path() / "no such folder" / "p.png").string(), error));
  EXPECT_NE(error.find("cannot write the tape"), std::string::npos) << error;
  EXPECT_TRUE(tape.error().empty()) << "a failed copy is not the tape's failure";
}

TEST_F(TapeRecording, AFailedWriteIsKeptAndReportedAtTheEnd) {
  settings.strip_columns = 200;
  const int64_t tenth = second / 10;
  settings.cycles_per_file = 300 * tenth;   // an "hour" of 30 s
  TapeRecorder tape(settings);
  // The first hour's file cannot be written (a folder is in its place); the
  // second one can, yet the run's tape is not whole.
  fs::create_directory(settings.path);
  paint(tape, display, 0, 400, tenth / 2);     // strips at 0 and 10 s
  paint(tape, display, 400, 100, tenth / 2, 400 * tenth);   // a strip at 40 s: the first file is due
  EXPECT_NE(tape.error().find("cannot write the tape " + settings.path), std::string::npos) << tape.error();
  std::string error;
  EXPECT_FALSE(tape.finish(error));
  EXPECT_EQ(error, tape.error());
  EXPECT_TRUE(fs::exists(dir.path() / "t-2.png"));
}

TEST_F(TapeRecording, LiveAudiosStripsAreTimedByTheHostsClockInUtc) {
  settings.strip_columns = 200;
  settings.clock = machine::TapeClock::utc;
  double utc_now = 1700000000.0;
  settings.utc_now_s = [&utc_now] { return utc_now; };
  TapeRecorder tape(settings);
  paint(tape, display, 0, 100, 1000);
  utc_now += 61;   // the clock runs on while the strip fills
  paint(tape, display, 100, 150, 1000);
  ASSERT_EQ(tape.strips().size(), 2u);
  EXPECT_EQ(tape.label(tape.strips()[0]), "2023-11-14 22:13:20 UTC");
  EXPECT_EQ(tape.label(tape.strips()[1]), "2023-11-14 22:14:21 UTC");
  std::string error;
  ASSERT_TRUE(tape.finish(error)) << error;
  const test_support::RgbPicture picture = read(settings.path);
  EXPECT_TRUE(label_shows(picture, 1, "2023-11-14 22:14:21 UTC"));
}

TEST_F(TapeRecording, ARunThatPaintedNothingStillLeavesATapeThatSaysSo) {
  settings.strip_columns = 200;
  TapeRecorder tape(settings);
  std::string error;
  ASSERT_TRUE(tape.finish(error)) << error;
  const test_support::RgbPicture picture = read(settings.path);
  EXPECT_EQ(picture.height, TapeLayout{200}.height(1));
  EXPECT_TRUE(label_shows(picture, 0, "nothing received"));
  EXPECT_TRUE(test_support::read_tape_half_pixels(picture, 200).copy_b.empty());
}

}  // namespace
