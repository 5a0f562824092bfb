// The tune-up through the executable, in fast mode: F10, F3, Right arrow
// twice, Escape. The card's output, written to a WAV file, must hold a steady
// carrier for the whole tune-up whose level rises by the master volume's
// 2 dB steps; the master registers (in the report) follow the keys, and the
// level printed is the one the tune-up was left at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "binary_run.h"
#include "playback_analysis.h"

namespace {

// The key script's times, in seconds of machine time.
constexpr double f10_s = 0.5;
constexpr double f3_s = 1.0;
constexpr double right_s[] = {3.0, 5.0};
constexpr double tune_escape_s = 7.0;
constexpr double escape_s = 8.0;
constexpr double quit_s = 8.5;

// What the screen shows and the registers hold at the start: the program's
// start-up master level, 0xD0 (-10 dB).
constexpr int start_register = 0xD0;
constexpr int start_shown_db = 10;

// The queue holds up to an idle space (70 half-pixels, 0.29 s) when F3
// comes, and up to one solid block and a few half-pixels (0.44 s) after the
// tune-up's Escape.
constexpr double carrier_from_s = f3_s + 0.3;
constexpr double carrier_to_s = tune_escape_s;

std::string key_script() {
  char script[256];
  std::snprintf(script, sizeof script, "%.2f key F10\n%.2f key F3\n%.2f key RIGHT\n%.2f key RIGHT\n%.2f key ESC\n"
                "%.2f key ESC\n%.2f key ESC\n",
                f10_s, f3_s, right_s[0], right_s[1], tune_escape_s, escape_s, quit_s);
  return script;
}

binary_run::Outcome run_tune_up(const binary_run::WorkDir& work, double stop_s) {
  binary_run::write_text(work.path / "keys.txt", key_script());
  return binary_run::run(work.path, "",
                         {"--speed", "fast", "--display", "none", "--audio-in", "none", "--keys", "keys.txt",
                          "--audio-out", "tx.wav", "--stop-at", std::to_string(stop_s)});
}

// RMS of the samples from from_s to to_s.
double rms(const playback::Recording& r, double from_s, double to_s) {
  const auto from = static_cast<size_t>(from_s * r.rate_hz);
  const auto to = std::min(r.samples.size(), static_cast<size_t>(to_s * r.rate_hz));
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += static_cast<double>(r.samples[i]) * r.samples[i];
  return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

double db(double ratio) { return 20 * std::log10(ratio); }

// The tone's frequency from its rising zero crossings, first to last.
double crossing_hz(const playback::Recording& r, double from_s, double to_s) {
  const auto from = static_cast<size_t>(from_s * r.rate_hz);
  const auto to = std::min(r.samples.size(), static_cast<size_t>(to_s * r.rate_hz));
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t i = from + 1; i < to; ++i) {
    if (!(r.samples[i - 1] < 0 && r.samples[i] >= 0)) continue;
    const double t = static_cast<double>(i - 1) + r.samples[i - 1] / (r.samples[i - 1] - r.samples[i]);
    if (first < 0) first = t;
    last = t;
    ++crossings;
  }
  return crossings > 1 ? (crossings - 1) * r.rate_hz / (last - first) : 0.0;
}

// Every "Master Gain = -NdB" printed on standard output, in order.
std::vector<int> shown_gains_db(const std::string& console) {
  std::vector<int> out;
  const std::string label = "Master Gain = -";
  for (size_t at = console.find(label); at != std::string::npos; at = console.find(label, at + 1)) {
    int db = 0;
    char unit[3] = {};
    if (std::sscanf(console.c_str() + at + label.size(), "%d%2s", &db, unit) == 2 && std::string(unit) == "dB")
      out.push_back(db);
  }
  return out;
}

TEST(TuneUp, ASteadyCarrierRisingByTheMasterVolumesSteps) {
  binary_run::WorkDir work("feldhell_tune_up");
  const binary_run::Outcome o = run_tune_up(work, quit_s + 5);
  ASSERT_EQ(o.status, 0) << o.err;
  ASSERT_EQ(o.field("ended_by"), "\"program\"");
  playback::Recording wav;
  std::string error;
  ASSERT_TRUE(playback::read_recording((work.path / "tx.wav").string(), wav, error)) << error;

  // No carrier before F3; it comes once the idle space then queued has gone.
  EXPECT_LT(rms(wav, 0, f3_s), 1e-4);

  // Three steps: before the first Right arrow, between, after the second.
  const double bounds[] = {carrier_from_s, right_s[0], right_s[1], carrier_to_s};
  double level[3] = {};
  for (int k = 0; k < 3; ++k) {
    level[k] = rms(wav, bounds[k] + 0.05, bounds[k + 1] - 0.05);
    ASSERT_GT(level[k], 1e-3) << "step " << k;
    // Steady: every 20 ms of the step within 0.2 dB of its level.
    for (double t = bounds[k] + 0.05; t + 0.02 <= bounds[k + 1] - 0.05; t += 0.02)
      ASSERT_NEAR(db(rms(wav, t, t + 0.02) / level[k]), 0.0, 0.2) << "at " << t << " s";
  }
  for (int k = 1; k < 3; ++k) {
    std::printf("tune-up: step %d %+.3f dB\n", k, db(level[k] / level[k - 1]));
    EXPECT_NEAR(db(level[k] / level[k - 1]), 2.0, 0.5) << "step " << k;
  }
  // Without a break anywhere, the steps' edges included.
  for (double t = carrier_from_s; t + 0.01 <= carrier_to_s; t += 0.01)
    ASSERT_GT(db(rms(wav, t, t + 0.01) / level[0]), -0.5) << "a break in the carrier at " << t << " s";
  EXPECT_NEAR(crossing_hz(wav, carrier_from_s, carrier_to_s), playback::expected_tone_hz(), 0.5);

  // It ends within the block still queued at Escape.
  EXPECT_LT(rms(wav, tune_escape_s + 0.5, escape_s), 1e-4);

  // Standard output has the level of each screen once: the menu's, the
  // tune-up's as it was left, the menu's again. The levels between are the
  // tune-up's line redrawn in place, on the screen only.
  EXPECT_EQ(shown_gains_db(o.out), (std::vector<int>{start_shown_db, start_shown_db - 4, start_shown_db - 4}))
      << o.out;
}

TEST(TuneUp, TheMasterRegistersFollowTheKeys) {
  struct Case {
    double stop_s;
    int master;   // registers 0x30 and 0x31
  };
  const Case cases[] = {
      {f3_s + 1.0, start_register},
      {right_s[0] + 1.0, start_register + 8},
      {right_s[1] + 1.0, start_register + 16},
      {tune_escape_s + 0.5, start_register + 16},   // kept after the tune-up
  };
  for (const Case& c : cases) {
    binary_run::WorkDir work("feldhell_tune_up");
    const binary_run::Outcome o = run_tune_up(work, c.stop_s);
    ASSERT_EQ(o.status, 0) << o.err;
    ASSERT_EQ(o.field("ended_by"), "\"stop-at\"");
    char want[64];
    std::snprintf(want, sizeof want, "\"0x30\": %d, \"0x31\": %d,", c.master, c.master);
    EXPECT_NE(o.report.find(want), std::string::npos) << "stopped at " << c.stop_s << " s: " << o.report;
  }
}

// From the start-up level (-10 dB) the arrows drive the master level to an
// end and press on past it: the level stays there. A wrap would jump the
// drive by 62 dB, the carrier's RMS 1000-fold.
TEST(TuneUp, TheLevelStopsAtEitherEnd) {
  struct Case {
    const char* key;
    int steps_to_end;   // 2 dB steps from -10 dB
    int end_register;
    double end_db_min, end_db_max;   // the end's level against the start's
  };
  // -52 dB puts the carrier near one step of the WAV's 16 bits, whose
  // rounding lifts its RMS by a dB or two.
  const Case cases[] = {{"LEFT", 26, 0x00, -54.0, -48.0}, {"RIGHT", 5, 0xF8, 9.5, 10.5}};
  constexpr double first_s = 1.5, step_s = 0.1;
  constexpr int past_end = 3;
  constexpr double tune_end_s = 6.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    binary_run::WorkDir work("feldhell_tune_up");
    std::string script = "0.5 key F10\n1.0 key F3\n";
    char line[64];
    for (int k = 0; k < c.steps_to_end; ++k) {
      std::snprintf(line, sizeof line, "%.2f key %s\n", first_s + step_s * k, c.key);
      script += line;
    }
    // The end is reached at end_s; the presses past it come 0.5 s apart from end_s + 0.5.
    const double end_s = first_s + step_s * (c.steps_to_end - 1);
    for (int k = 1; k <= past_end; ++k) {
      std::snprintf(line, sizeof line, "%.2f key %s\n", end_s + 0.5 * k, c.key);
      script += line;
    }
    std::snprintf(line, sizeof line, "%.2f key ESC\n", tune_end_s);
    script += line;
    binary_run::write_text(work.path / "keys.txt", script);
    const binary_run::Outcome o =
        binary_run::run(work.path, "",
                        {"--speed", "fast", "--display", "none", "--audio-in", "none", "--keys", "keys.txt",
                         "--audio-out", "tx.wav", "--stop-at", std::to_string(tune_end_s - 0.2)});
    ASSERT_EQ(o.status, 0) << o.err;
    ASSERT_EQ(o.field("ended_by"), "\"stop-at\"");
    std::snprintf(line, sizeof line, "\"0x30\": %d, \"0x31\": %d,", c.end_register, c.end_register);
    EXPECT_NE(o.report.find(line), std::string::npos) << o.report;

    playback::Recording wav;
    std::string error;
    ASSERT_TRUE(playback::read_recording((work.path / "tx.wav").string(), wav, error)) << error;
    const double at_end = rms(wav, end_s + 0.1, end_s + 0.45);
    ASSERT_GT(at_end, 0.0);
    // The whole time past the end, in steps of 50 ms, within 0.5 dB of the level at the end.
    for (double t = end_s + 0.5; t + 0.05 <= tune_end_s - 0.25; t += 0.05)
      EXPECT_NEAR(db(rms(wav, t, t + 0.05) / at_end), 0.0, 0.5) << "at " << t << " s";
    // And the end is where the steps lead: 52 dB below or 10 dB above the start level.
    const double at_start = rms(wav, 1.35, first_s - 0.02);
    EXPECT_GE(db(at_end / at_start), c.end_db_min);
    EXPECT_LE(db(at_end / at_start), c.end_db_max);
  }
}

}  // namespace
