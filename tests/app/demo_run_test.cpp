// feldhell with no options on a host with no display and no capture device:
// the built-in demo signal is received headless in fast mode, its tape is
// written to feldhell-tape.png in the current folder, and the text the demo
// sent can be read back from the tape.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/demo_signal.h"
#include "binary_run.h"
#include "machine/core/clock.h"
#include "scratch_folder.h"
#include "tape_reading.h"

namespace {

namespace fs = std::filesystem;

// The receiver's sampling rate (the PIT's input clock over the divisor 487)
// and its ten samples to a level.
constexpr double sampling_hz = 1193181.0 / 487.0;
constexpr double level_s = 10.0 / sampling_hz;
constexpr double half_pixel_s = 10.0 / 2450.0;

struct Agreement {
  double fraction = 0;
  size_t compared = 0;
  double delay_s = 0;
};

// Level n of the picture covers the received signal up to about t0 + n levels;
// the sent half-pixel there should show dark (colour index 0..7 of 16) when it
// was keyed and light when not. Compared over the overs only (a level after
// the gaps between them has noise alone to show), at the best t0.
Agreement agreement(const std::vector<int>& grey, const std::vector<app::DemoHalfPixel>& sent) {
  Agreement best;
  for (double t0 = -0.5; t0 < 1.0; t0 += level_s / 4) {
    size_t same = 0, compared = 0, k = 0;
    for (size_t n = 0; n < grey.size(); ++n) {
      const double t = t0 + static_cast<double>(n) * level_s;
      while (k + 1 < sent.size() && sent[k + 1].start_s <= t) ++k;
      if (t < sent[k].start_s || t >= sent[k].start_s + half_pixel_s) continue;   // before, between or after the overs
      ++compared;
      same += (grey[n] >= 0 && grey[n] <= 7) == sent[k].on;
    }
    const double f = compared ? static_cast<double>(same) / static_cast<double>(compared) : 0;
    if (f > best.fraction) best = {f, compared, t0};
  }
  return best;
}

TEST(DemoRun, WithNoOptionsAndNoDevicesTheDemosTapeShowsItsText) {
  test_support::ScratchFolder dir("feldhell_demo_run");
  test_support::ScratchFolder temporary("feldhell_demo_tmp");
  // No display, and an audio driver that does not exist: no capture device opens.
  const binary_run::Outcome o = binary_run::run(
      dir.path(),
      "env -u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER=feldhell-test-none TMPDIR=" +
          binary_run::shell_quote(temporary.path().string()),
      {}, false);
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.err.find("receiving the built-in demo signal instead"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("no callsign is set"), std::string::npos) << o.err;
  size_t ours = 0;   // lines of ours (a library may say things of its own)
  for (size_t at = o.err.find("feldhell: "); at != std::string::npos; at = o.err.find("feldhell: ", at + 1)) ++ours;
  EXPECT_EQ(ours, 2u) << o.err;
  const fs::path tape = fs::canonical(dir.path()) / "feldhell-tape.png";
  EXPECT_NE(o.out.find("tape written to " + tape.string() + "\n"), std::string::npos) << o.out;
  // The program ran in a folder of its own, removed at the end: no station
  // file is left here, nor anything in the temporary folder.
  EXPECT_FALSE(fs::exists(dir.path() / "CALLSIGN.TXT"));
  EXPECT_TRUE(fs::is_empty(temporary.path()));

  test_support::RgbPicture picture;
  ASSERT_TRUE(test_support::read_png_rgb(tape.string(), picture));
  const test_support::TapeHalfPixels tape_levels = test_support::read_tape_half_pixels(picture, 1000);
  // Both copies hold the same levels, every one in the receiver's grey palette.
  ASSERT_EQ(tape_levels.copy_a, tape_levels.copy_b);
  std::vector<int> grey;
  for (uint32_t rgb : tape_levels.copy_b) grey.push_back(test_support::grey_index(rgb));
  EXPECT_EQ(std::count(grey.begin(), grey.end(), -1), 0);

  // The demo is the same every time: made here again, it gives the columns sent.
  const app::DemoSignal demo = app::make_demo_signal();
  const double demo_s = static_cast<double>(demo.samples.size()) / demo.rate_hz;
  // The whole signal was received, a level every ten samples at 2450 a second.
  EXPECT_NEAR(static_cast<double>(grey.size()) * level_s, demo_s, 0.5);
  const Agreement a = agreement(grey, demo.sent);
  std::printf("demo tape: %zu half-pixels, %.2f%% of the %zu in the overs agree with the sent ones (delay %.3f s)\n",
              grey.size(), 100 * a.fraction, a.compared, a.delay_s);
  EXPECT_GE(a.fraction, 0.95);
  EXPECT_GT(a.compared, demo.sent.size() * 95 / 100);
}

}  // namespace
