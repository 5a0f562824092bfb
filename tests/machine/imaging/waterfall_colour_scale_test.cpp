// The waterfall's colour scale: which levels its colours span for a clean
// signal, a signal in noise and noise alone; how the floor and the peak are
// followed (steadily under keying, past a crash of static, at once when a
// signal starts); and the wheel's level and contrast within their limits.
#include "machine/imaging/waterfall_colour_scale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "machine/radio/waterfall_analysis.h"

namespace machine {
namespace {

constexpr size_t columns = WaterfallAnalysis::columns;

// A line of white noise as the analysis gives it: each column's power
// exponentially distributed about mean_db (a fixed LCG), and optionally a
// tone's level in one column.
class NoiseLines {
 public:
  explicit NoiseLines(double mean_db) : mean_db_(mean_db) {}
  std::vector<float> next(double tone_db = WaterfallAnalysis::floor_db, int tone_column = 300) {
    std::vector<float> line(columns);
    for (float& db : line) {
      lcg_ = lcg_ * 1664525u + 1013904223u;
      const double u = (static_cast<double>(lcg_ >> 8) + 0.5) / 16777216.0;
      db = static_cast<float>(mean_db_ + 10.0 * std::log10(-std::log(u)));
    }
    line[tone_column] = std::max(line[tone_column], static_cast<float>(tone_db));
    return line;
  }

 private:
  double mean_db_;
  uint32_t lcg_ = 99;
};

std::vector<float> flat_line(double db) { return std::vector<float>(columns, static_cast<float>(db)); }

TEST(WaterfallColourScale, TheSpanReachesDownFromThePeakAtMostSixtyDecibelsOrFromJustBelowTheFloor) {
  struct Case {
    const char* what;
    double floor_db, peak_db;
    double bottom_db, range_db;
  };
  const Case cases[] = {
      {"a clean signal: no floor, 60 dB under the peak", WaterfallAnalysis::floor_db, -8, -68, 60},
      {"a strong signal: the noise under the span is background", -100, -10, -70, 60},
      {"a signal 40 dB over the noise: from below the floor to the peak", -60, -20, -66, 46},
      {"a weak signal: the span no narrower than 40 dB", -60, -35, -66, 40},
      {"nothing yet", WaterfallAnalysis::floor_db, WaterfallAnalysis::floor_db, WaterfallAnalysis::floor_db - 6, 40},
  };
  const WaterfallColourScale scale;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const WaterfallColourScale::Span s = scale.span(c.floor_db, c.peak_db);
    EXPECT_NEAR(s.bottom_db, c.bottom_db, 1e-9);
    EXPECT_NEAR(s.range_db, c.range_db, 1e-9);
    EXPECT_EQ(s.position(s.bottom_db), 0.0) << "the bottom is the background";
    EXPECT_EQ(s.position(s.bottom_db + s.range_db), 1.0);
    EXPECT_EQ(s.position(c.peak_db - 60), 0.0) << "60 dB under the peak is background";
    EXPECT_EQ(s.position(WaterfallAnalysis::floor_db), 0.0) << "silence is background";
  }
}

TEST(WaterfallColourScale, NoSettingOfTheWheelAndNoSignalWidensTheSpanPastSixtyDecibels) {
  const double levels[][2] = {{WaterfallAnalysis::floor_db, WaterfallAnalysis::floor_db},
                              {WaterfallAnalysis::floor_db, 0},
                              {-120, 0},
                              {-60, -55},
                              {-20, -60},   // a peak under the floor, for a moment after a change
                              {-60, -40}};
  WaterfallColourScale scale;
  for (int contrast = -12; contrast <= 12; ++contrast) {
    for (int level = -15; level <= 15; level += 5) {
      WaterfallColourScale s = scale;
      s.change_contrast(contrast);
      s.change_level(level);
      SCOPED_TRACE(testing::Message() << "contrast " << contrast << ", level " << level);
      EXPECT_LE(s.range_db(), WaterfallColourScale::max_range_db);
      EXPECT_GE(s.range_db(), WaterfallColourScale::min_range_db);
      EXPECT_LE(std::abs(s.level_db()), WaterfallColourScale::max_level_db);
      for (const auto& fp : levels) {
        const WaterfallColourScale::Span span = s.span(fp[0], fp[1]);
        EXPECT_LE(span.range_db, 60.0) << fp[0] << " " << fp[1];
        EXPECT_GE(span.range_db, 20.0) << fp[0] << " " << fp[1];
      }
    }
  }
}

TEST(WaterfallColourScale, TheWheelsLevelMovesTheSpanAndItsContrastNarrowsItUnderThePeak) {
  struct Case {
    int level_steps, contrast_steps;
    double bottom_db, range_db;   // for a clean signal peaking at -10 dB
  };
  const Case cases[] = {
      {0, 0, -70, 60},
      {2, 0, -76, 60},     // brighter: everything 6 dB higher in the colours
      {-1, 0, -67, 60},    // darker
      {0, 2, -60, 50},     // more contrast: the same peak, a narrower span
      {0, -3, -70, 60},    // less contrast than the least: as it was
      {0, 20, -40, 30},    // the most contrast
      {20, 0, -100, 60},   // the brightest
      {1, 1, -68, 55},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << c.level_steps << ", contrast " << c.contrast_steps);
    WaterfallColourScale scale;
    scale.change_level(c.level_steps);
    scale.change_contrast(c.contrast_steps);
    const WaterfallColourScale::Span s = scale.span(WaterfallAnalysis::floor_db, -10);
    EXPECT_NEAR(s.bottom_db, c.bottom_db, 1e-9);
    EXPECT_NEAR(s.range_db, c.range_db, 1e-9);
  }
  // Notches one at a time come back to where they started.
  WaterfallColourScale scale;
  for (int i = 0; i < 4; ++i) scale.change_level(1), scale.change_contrast(1);
  for (int i = 0; i < 4; ++i) scale.change_level(-1), scale.change_contrast(-1);
  EXPECT_EQ(scale.level_db(), 0.0);
  EXPECT_EQ(scale.range_db(), WaterfallColourScale::max_range_db);
}

TEST(WaterfallColourScale, TheFloorIsTheNoisesLowerQuartileAndHoldsStillUnderKeying) {
  // A tone 45 dB over the noise's mean, keyed 0.3 s on, 0.3 s off, for 8 s.
  WaterfallColourScale scale;
  NoiseLines noise(-70);
  std::vector<double> bottoms;
  for (int line = 0; line < 200; ++line) {
    const bool on = (line / 8) % 2 == 0;
    const std::vector<float> l = noise.next(on ? -25.0 : WaterfallAnalysis::floor_db);
    scale.follow(l.data(), l.size());
    if (line >= 50) bottoms.push_back(scale.span().bottom_db);
  }
  // The lower quartile of exponential powers lies 10 log10(ln(4/3)) = -5.4 dB under their mean.
  EXPECT_NEAR(scale.floor_db(), -70 - 5.4, 0.5);
  EXPECT_NEAR(scale.peak_db(), -25, 0.5) << "the keyed tone's level held through its gaps";
  const auto [low, high] = std::minmax_element(bottoms.begin(), bottoms.end());
  EXPECT_LT(*high - *low, 1.0) << "the colours do not pump with the keying";
}

TEST(WaterfallColourScale, ACrashOfStaticDoesNotMoveTheScaleButASignalStartingDoesAtOnce) {
  WaterfallColourScale scale;
  NoiseLines noise(-70);
  auto follow = [&scale](const std::vector<float>& l) { scale.follow(l.data(), l.size()); };
  for (int line = 0; line < 60; ++line) follow(noise.next(-20));
  const WaterfallColourScale::Span before = scale.span();
  for (int line = 0; line < 4; ++line) follow(flat_line(0));   // every column 20 dB over the tone
  follow(noise.next(-20));
  EXPECT_NEAR(scale.span().bottom_db, before.bottom_db, 0.5);
  EXPECT_NEAR(scale.span().range_db, before.range_db, 0.5);

  // After digital silence (it counts for nothing), a clean signal sets the peak with its first line.
  WaterfallColourScale clean;
  const std::vector<float> silence = flat_line(WaterfallAnalysis::floor_db);
  for (int line = 0; line < 30; ++line) clean.follow(silence.data(), silence.size());
  EXPECT_EQ(clean.peak_db(), WaterfallAnalysis::floor_db);
  std::vector<float> tone = silence;
  tone[256] = -8;
  tone[255] = tone[257] = -40;
  clean.follow(tone.data(), tone.size());
  EXPECT_EQ(clean.peak_db(), -8);
  EXPECT_NEAR(clean.span().bottom_db, -68, 1e-9);
}

TEST(WaterfallColourScale, WhenTheSignalStopsThePeakFallsAtMostFiveDecibelsASecond) {
  WaterfallColourScale scale;
  NoiseLines noise(-70);
  for (int line = 0; line < 60; ++line) {
    const std::vector<float> l = noise.next(-10);
    scale.follow(l.data(), l.size());
  }
  double last = scale.peak_db();
  for (int line = 0; line < 25 * 15; ++line) {
    const std::vector<float> l = noise.next();
    scale.follow(l.data(), l.size());
    EXPECT_GE(scale.peak_db(), last - WaterfallColourScale::peak_release_db_per_line - 1e-9) << "line " << line;
    last = scale.peak_db();
  }
  // Fifteen seconds on, the peak is the noise's own: the 90th percentile of
  // the strongest of 640 exponential powers is ln 640 - ln(-ln 0.9) times their mean.
  EXPECT_NEAR(scale.peak_db(), -70 + 10 * std::log10(std::log(640.0) - std::log(-std::log(0.9))), 1.0);
}

}  // namespace
}  // namespace machine
