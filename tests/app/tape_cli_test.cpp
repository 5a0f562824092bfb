// --tape through the executable: a recording's tape holds a column for every
// 14 levels received; the tape's file is checked before the run like every
// output; and a headless demo run names its tape itself only when none is given.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "binary_run.h"
#include "tape_reading.h"

namespace {

namespace fs = std::filesystem;
using binary_run::Outcome;

// Seconds of an 850 Hz tone keyed on and off every 21 half-pixels.
void write_keyed_tone(const fs::path& path, double seconds) {
  const int rate_hz = 8000;
  std::vector<float> samples(static_cast<size_t>(seconds * rate_hz));
  for (size_t n = 0; n < samples.size(); ++n) {
    const double t = static_cast<double>(n) / rate_hz;
    const bool on = static_cast<long>(t * 245 / 21) % 2 == 0;
    samples[n] = on ? static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 850 * t)) : 0.0f;
  }
  SF_INFO info{};
  info.samplerate = rate_hz;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr);
  sf_writef_float(f, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(f);
}

size_t tape_columns(const fs::path& path, int strip_columns) {
  test_support::RgbPicture picture;
  if (!test_support::read_png_rgb(path.string(), picture)) return 0;
  return (test_support::read_tape_half_pixels(picture, strip_columns).copy_b.size() + 13) / 14;
}

class TapeCli : public ::testing::Test {
 protected:
  TapeCli() : work("feldhell_tape_cli"), dir(work.path) {}
  Outcome run(const std::vector<std::string>& args) {
    return binary_run::run(dir, "env -u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER=feldhell-test-none", args);
  }
  binary_run::WorkDir work;
  fs::path dir;
};

TEST_F(TapeCli, ARecordingsTapeHoldsAColumnForEvery14LevelsReceived) {
  write_keyed_tone(dir / "rec.wav", 20);
  const Outcome o = run({"--audio-in", "rec.wav", "--tape", "t.png", "--tape-width", "300"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out.find("tape written"), std::string::npos) << "a tape asked for by name is not announced";
  const double seconds = o.number("machine_time_s");
  const size_t columns = tape_columns(dir / "t.png", 300);
  EXPECT_NEAR(static_cast<double>(columns), seconds * 245 / 14, 3) << seconds << " s";
  test_support::RgbPicture picture;
  ASSERT_TRUE(test_support::read_png_rgb((dir / "t.png").string(), picture));
  EXPECT_EQ(picture.width, 300 + 9);
  EXPECT_EQ(test_support::read_tape_half_pixels(picture, 300).strips, static_cast<int>((columns + 299) / 300));
}

TEST_F(TapeCli, TheTapesFileIsCheckedBeforeTheRun) {
  write_keyed_tone(dir / "rec.wav", 1);
  fs::create_directory(dir / "folder");
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"--tape", "no such folder/t.png"}, "cannot write the tape"},
      {{"--tape", "folder"}, "it is a directory"},
      {{"--tape", "rec.wav"}, "refusing to overwrite it"},
      {{"--tape", "x.png", "--snapshot", "x.png"}, "are both x.png"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--audio-in", "rec.wav"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome o = run(args);
    EXPECT_EQ(o.status, 2) << c.message;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    EXPECT_EQ(o.report, "") << c.message << ": the machine must not have run";
  }
  EXPECT_GT(fs::file_size(dir / "rec.wav"), 1000u);
}

TEST_F(TapeCli, AHeadlessDemoRunNamesItsTapeOnlyWhenNoneIsGiven) {
  {
    const Outcome o = run({"--audio-in", "demo", "--tape", "mine.png"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(fs::exists(dir / "mine.png"));
    EXPECT_FALSE(fs::exists(dir / "feldhell-tape.png"));
    EXPECT_EQ(o.out.find("tape written"), std::string::npos);
  }
  {
    // With a key script the program runs in this folder, with its station file.
    binary_run::write_text(dir / "quit.keys", "10 key ESC\n");
    const Outcome o = run({"--audio-in", "demo", "--keys", "quit.keys"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.field("ended_by"), "\"program\"");
    EXPECT_NE(o.out.find("tape written to "), std::string::npos) << o.out;
    EXPECT_NEAR(static_cast<double>(tape_columns(dir / "feldhell-tape.png", 1000)), 10 * 17.5, 3);
  }
}

TEST_F(TapeCli, WithDirAndNoStationTheDemoRunLeavesTheFolderAsItWas) {
  // The folder named has no station file and nothing could answer the
  // callsign prompt: the program runs in a folder of its own and the demo is
  // received to its end.
  fs::create_directory(dir / "station");
  const Outcome o = run({"--audio-in", "demo", "--dir", "station"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.field("ended_by"), "\"end-of-input\"");
  EXPECT_NE(o.err.find("no callsign is set"), std::string::npos) << o.err;
  EXPECT_TRUE(fs::is_empty(dir / "station"));
}

}  // namespace
