// --clock-ppm: its values and one-line errors, and through the executable:
// a recording sent by a station whose clock ran fast, its clock error
// estimated (clock_ppm in the report) or given.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/options.h"
#include "binary_run.h"
#include "hell_text.h"
#include "machine/core/clock.h"

namespace {

namespace fs = std::filesystem;
using machine::InputClockTrim;

std::optional<app::Options> parse(std::vector<std::string> args, std::string& error) {
  args.insert(args.begin(), "feldhell");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return app::parse_options(static_cast<int>(args.size()), argv.data(), error);
}

TEST(ClockTrimOption, ValuesAndErrors) {
  std::string error;
  const auto none = parse({}, error);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->board.input_clock_trim.mode, InputClockTrim::Mode::none);

  struct Good {
    std::vector<std::string> args;
    InputClockTrim::Mode mode;
    double ppm;
  };
  const Good good[] = {
      {{"--clock-ppm", "300"}, InputClockTrim::Mode::fixed, 300},
      {{"--clock-ppm=-12.5"}, InputClockTrim::Mode::fixed, -12.5},
      {{"--clock-ppm", "0"}, InputClockTrim::Mode::fixed, 0},
      {{"--clock-ppm", "20000"}, InputClockTrim::Mode::fixed, 20000},
      {{"--clock-ppm", "-2e4"}, InputClockTrim::Mode::fixed, -20000},
      {{"--clock-ppm", "auto"}, InputClockTrim::Mode::automatic, 0},
  };
  for (const Good& g : good) {
    const auto o = parse(g.args, error);
    ASSERT_TRUE(o) << g.args[0] << ": " << error;
    EXPECT_EQ(o->board.input_clock_trim.mode, g.mode) << g.args.back();
    EXPECT_EQ(o->board.input_clock_trim.ppm, g.ppm) << g.args.back();
  }
  for (const char* bad : {"20000.5", "-30000", "abc", "", "nan", "inf", "300ppm", "AUTO"}) {
    error.clear();
    EXPECT_FALSE(parse({"--clock-ppm", bad}, error)) << bad;
    EXPECT_EQ(error, std::string("bad value '") + bad +
                         "' for --clock-ppm: expected auto or parts per million from -20000 to 20000");
  }
  EXPECT_FALSE(parse({"--clock-ppm"}, error));
  EXPECT_EQ(error, "option --clock-ppm needs a value");
}

// Text keyed at 245 half-pixels a second of a clock that runs ppm fast, on
// an 850 Hz tone, after half a second of silence.
void write_recording(const fs::path& path, double ppm, double seconds) {
  constexpr int rate_hz = 8000;
  std::vector<int> bits;
  while (bits.size() < seconds * 245) {
    const std::vector<int> more = hell_text::font_half_pixels("CQ CQ DE Q9ZZX PSE K ");
    bits.insert(bits.end(), more.begin(), more.end());
  }
  const double half_pixel_s = 1.0 / 245.0 / (1.0 + ppm * 1e-6);
  std::vector<float> out(static_cast<size_t>((seconds + 1.0) * rate_hz));
  for (size_t n = 0; n < out.size(); n++) {
    const double t = static_cast<double>(n) / rate_hz;
    const double k = (t - 0.5) / half_pixel_s;
    const bool on = k >= 0 && static_cast<size_t>(k) < bits.size() && bits[static_cast<size_t>(k)];
    out[n] = on ? static_cast<float>(0.4 * std::sin(2 * M_PI * 850.0 * t)) : 0.0f;
  }
  SF_INFO info{};
  info.samplerate = rate_hz;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  sf_writef_float(f, out.data(), static_cast<sf_count_t>(out.size()));
  sf_close(f);
}

TEST(ClockTrimRun, TheReportGivesTheTrimOrTheEstimate) {
  binary_run::WorkDir work("feldhell_clock_trim");
  constexpr double sender_ppm = 500.0;
  write_recording(work.path / "fast.wav", sender_ppm, 25.0);
  write_recording(work.path / "silence.wav", 0.0, 0.0);
  auto run = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = {"--speed", "fast", "--display", "none"};
    args.insert(args.end(), extra.begin(), extra.end());
    return binary_run::run(work.path, "", args);
  };
  // The receiver takes ten timer periods of 487 cycles for a half-pixel, a
  // little faster than 245 a second: against it, the sender runs this fast.
  const double half_pixel_s = 10.0 * 487 / machine::pit_input_hz;
  const double truth_ppm = ((1.0 + sender_ppm * 1e-6) * 245.0 * half_pixel_s - 1.0) * 1e6;

  const binary_run::Outcome estimated = run({"--audio-in", "fast.wav", "--clock-ppm", "auto"});
  EXPECT_EQ(estimated.status, 0) << estimated.err;
  EXPECT_EQ(estimated.field("ended_by"), "\"end-of-input\"");
  EXPECT_NEAR(estimated.number("clock_ppm"), truth_ppm, 30.0) << estimated.report;

  // The program's own doings meanwhile: redraws of the panel, and two
  // seconds on the transmit screen, when nothing is sampled.
  binary_run::write_text(work.path / "keys.txt", "4 key F3\n+1 key F4\n+3 key F10\n+2 key ESC\n+1 key F7\n");
  const binary_run::Outcome busy = run({"--audio-in", "fast.wav", "--clock-ppm", "auto", "--keys", "keys.txt"});
  EXPECT_EQ(busy.status, 0) << busy.err;
  EXPECT_NEAR(busy.number("clock_ppm"), truth_ppm, 30.0) << busy.report;

  const binary_run::Outcome given = run({"--audio-in", "fast.wav", "--clock-ppm", "474.5"});
  EXPECT_EQ(given.status, 0) << given.err;
  EXPECT_EQ(given.field("clock_ppm"), "474.5");
  // Read slower, the recording lasts longer in machine time.
  const binary_run::Outcome untrimmed = run({"--audio-in", "fast.wav"});
  EXPECT_EQ(untrimmed.field("clock_ppm"), "") << "no trim, no field";
  EXPECT_NEAR(given.number("machine_time_s") - untrimmed.number("machine_time_s"),
              untrimmed.number("machine_time_s") * 474.5e-6, 0.01);

  const binary_run::Outcome nothing = run({"--audio-in", "silence.wav", "--clock-ppm", "auto"});
  EXPECT_EQ(nothing.status, 0) << nothing.err;
  EXPECT_EQ(nothing.field("clock_ppm"), "null");
}

}  // namespace
