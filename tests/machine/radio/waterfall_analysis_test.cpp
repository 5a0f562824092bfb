// The waterfall's spectrum lines: where a tone shows and at what level, how
// many lines the audio makes, and what is kept when nobody takes them.
#include "machine/radio/waterfall_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace machine {
namespace {

// Starts at phase zero. The length is rounded down to whole samples, so 8000 Hz for 2 s gives
// 16000.
std::vector<float> tone(double rate_hz, double hz, double amplitude, double seconds) {
  std::vector<float> out(static_cast<size_t>(rate_hz * seconds));
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate_hz));
  return out;
}

// Skips every due line but the newest and takes that one, so nothing is left due. After one second
// of audio, 25 lines are due and 24 are skipped, which keeps the tone's onset out of the line that
// is judged.
std::vector<float> last_line(WaterfallAnalysis& a) {
  std::vector<float> line(WaterfallAnalysis::columns);
  const size_t due = a.lines_due();
  EXPECT_GT(due, 0u);
  if (due > 1) a.skip_lines(due - 1);
  a.next_line(line.data());
  return line;
}

TEST(WaterfallAnalysis, ATonePeaksInItsColumnAtItsLevel) {
  struct Case {
    double rate_hz, tone_hz, amplitude;
  };
  const Case cases[] = {{8000, 850, 0.5}, {8000, 300, 0.1}, {44100, 1000, 0.25}, {48000, 850, 1.0},
                        {48000, 2200, 0.01}, {11025, 1234.5, 0.3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tone_hz << " Hz at " << c.rate_hz << " Hz, amplitude " << c.amplitude);
    WaterfallAnalysis a(c.rate_hz);
    // The two pairs of bounds tie the FFT's size to the kept rate: at 8000 Hz it must lie between
    // 1000 and 2000 points, a span of 1/8 to 1/4 second.
    EXPECT_GE(a.analysis_rate_hz(), 6000.0);
    EXPECT_LE(a.analysis_rate_hz(), 12000.0);
    EXPECT_GE(a.analysis_rate_hz() / a.fft_size(), 4.0);
    EXPECT_LE(a.analysis_rate_hz() / a.fft_size(), 8.0);
    const std::vector<float> audio = tone(c.rate_hz, c.tone_hz, c.amplitude, 1.0);
    a.add(audio.data(), audio.size());
    const std::vector<float> line = last_line(a);
    const int peak = static_cast<int>(std::max_element(line.begin(), line.end()) - line.begin());
    // One column of slack, because a tone can lie between two bins.
    EXPECT_NEAR(peak, WaterfallAnalysis::column_for_hz(c.tone_hz), 1);
    // Within the Hann window's scalloping (1.4 dB) of the tone's own level.
    EXPECT_NEAR(line[peak], 20 * std::log10(c.amplitude), 1.6);
    // 300 Hz away the tone has gone (the window's side lobes fall fast).
    for (double away : {-300.0, 300.0}) {
      const double hz = c.tone_hz + away;
      // For the 300 Hz tone the lower neighbour is exactly 0 Hz and is left out; the bounds keep
      // the lookup within the line.
      if (hz > 0 && hz < WaterfallAnalysis::top_hz) {
        // The weakest tone, 0.01 or -40 dB, needs about -100 dB here, so floor_db has to lie below
        // that.
        EXPECT_LT(line[WaterfallAnalysis::column_for_hz(hz)], line[peak] - 60) << "at " << hz << " Hz";
      }
    }
  }
}

TEST(WaterfallAnalysis, AudioAboveTheWaterfallDoesNotFoldOntoItAtHighRates) {
  struct Case {
    double rate_hz, tone_hz;
  };
  // Kept at 8000, 7350 and 6000 Hz: each of these tones would fold into 0..2500 Hz.
  const Case cases[] = {{48000, 9000}, {48000, 5500}, {48000, 4000}, {44100, 6350}, {96000, 3600}, {12000, 4000}};
  // For example, 6350 Hz kept at 7350 Hz would appear at 1000 Hz, and 4000 Hz kept at 6000 Hz at
  // 2000 Hz.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tone_hz << " Hz at " << c.rate_hz << " Hz");
    WaterfallAnalysis a(c.rate_hz);
    const std::vector<float> audio = tone(c.rate_hz, c.tone_hz, 1.0, 1.0);
    a.add(audio.data(), audio.size());
    const std::vector<float> line = last_line(a);
    // The tones are at full scale, 0 dB, so whatever leaks through must be at least 55 dB down in
    // every column, wherever it folds to.
    EXPECT_LT(*std::max_element(line.begin(), line.end()), -55.0f);
  }
}

TEST(WaterfallAnalysis, SilenceAndNonFiniteSamplesGiveTheFloor) {
  WaterfallAnalysis a(8000);
  std::vector<float> audio(8000, 0.0f);
  for (size_t i = 0; i < audio.size(); i += 3) audio[i] = std::numeric_limits<float>::quiet_NaN();
  // Index 100 is not a multiple of 3, so the infinity does not replace one of the NaNs.
  audio[100] = std::numeric_limits<float>::infinity();
  a.add(audio.data(), audio.size());
  const std::vector<float> line = last_line(a);
  // A single NaN let into the FFT would spread to all its bins, and NaN equals nothing, so exact
  // equality shows that none got in.
  for (float db : line) ASSERT_EQ(db, WaterfallAnalysis::floor_db);
}

TEST(WaterfallAnalysis, ColumnsAboveHalfTheRateShowTheFloor) {
  WaterfallAnalysis a(4000);   // holds up to 2000 Hz
  const std::vector<float> audio = tone(4000, 1500, 0.5, 1.0);
  a.add(audio.data(), audio.size());
  const std::vector<float> line = last_line(a);
  // An amplitude of 0.5 is -6 dB, which leaves 4 dB for scalloping.
  EXPECT_GT(line[WaterfallAnalysis::column_for_hz(1500)], -10);
  // Starts 10 Hz above the 2000 Hz limit, clear of the column at the edge.
  for (int c = WaterfallAnalysis::column_for_hz(2010); c < WaterfallAnalysis::columns; ++c)
    ASSERT_EQ(line[c], WaterfallAnalysis::floor_db) << "column " << c;
}

TEST(WaterfallAnalysis, MakesTwentyFiveLinesASecondInAnyPieces) {
  for (double rate : {8000.0, 48000.0}) {
    WaterfallAnalysis a(rate);
    const std::vector<float> audio = tone(rate, 850, 0.5, 2.0);
    const size_t pieces[] = {1, 100, 1024, 7, 5000, 333};
    size_t made = 0, at = 0;
    std::vector<float> line(WaterfallAnalysis::columns);
    for (size_t k = 0; at < audio.size(); ++k) {
      const size_t n = std::min(pieces[k % std::size(pieces)], audio.size() - at);
      a.add(audio.data() + at, n);
      at += n;
      // Drained after each piece, so that the backlog limit drops nothing from the count; 5000
      // samples at 8000 Hz alone bring 15 lines or more.
      while (a.lines_due() > 0) {
        a.next_line(line.data());
        ++made;
      }
    }
    // A line falls due every 0.04 s, 320 samples at 8000 Hz. The count is exact from the start:
    // waiting for a first full FFT span would make it fall short.
    EXPECT_EQ(made, 50u) << rate << " Hz";
  }
}

TEST(WaterfallAnalysis, KeepsOnlyTheNewestLinesWhenNobodyTakesThem) {
  WaterfallAnalysis a(48000);
  const std::vector<float> second = tone(48000, 850, 0.5, 1.0);
  // 1500 lines' worth of audio with none taken, so the count must stop at the limit.
  for (int s = 0; s < 60; ++s) a.add(second.data(), second.size());
  EXPECT_EQ(a.lines_due(), WaterfallAnalysis::max_backlog_lines);
  // The line made now is from the last seconds: a tone that only they hold shows.
  const std::vector<float> other = tone(48000, 1500, 0.5, 0.5);
  // Half a second is longer than the FFT's longest span of 1/4 second, so the newest line can hold
  // the new tone alone.
  a.add(other.data(), other.size());
  a.skip_lines(a.lines_due() - 1);
  std::vector<float> line(WaterfallAnalysis::columns);
  a.next_line(line.data());
  EXPECT_GT(line[WaterfallAnalysis::column_for_hz(1500)], -10);
  EXPECT_EQ(a.lines_due(), 0u);
}

}  // namespace
}  // namespace machine
