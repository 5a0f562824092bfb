// The check of a recording of the keyed tone against the half-pixels the
// keying handler sent (pitch, keying pattern, timing, drift), proven on the
// card's output rendered in fast mode and on that output spoilt in the ways a
// live path can spoil it; and the pattern file that carries what was sent from
// a live run to the check.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "machine/core/clock.h"
#include "machine/core/memory_audio.h"
#include "machine/pc.h"
#include "playback_analysis.h"

namespace {

using namespace playback;

// ---------------------------------------------------------------- the runs

struct FastRun {
  Recording card_output;
  std::vector<SentHalfPixel> sent;
};

// The pattern in fast mode, the card's output kept at 48000 Hz; made once.
const FastRun& fast_run() {
  static const FastRun run = [] {
    FastRun r;
    machine::Pc m{machine::PcConfig{}};
    m.connect_audio_sink(std::make_unique<machine::MemoryAudioSink>(48000, r.card_output.samples));
    r.card_output.rate_hz = 48000;
    const auto result = run_pattern(m, r.sent);
    EXPECT_EQ(result.ended_by, machine::EndReason::program);
    return r;
  }();
  return run;
}

Recording delayed(Recording r, double seconds) {
  r.samples.insert(r.samples.begin(), static_cast<size_t>(seconds * r.rate_hz), 0.0f);
  return r;
}

// Played at a clock that runs `factor` times slower than the machine's: every
// sound lasts factor times longer and sounds 1/factor times lower.
Recording stretched(const Recording& r, double factor) {
  Recording out{{}, r.rate_hz};
  const size_t n = static_cast<size_t>(static_cast<double>(r.samples.size()) * factor);
  for (size_t i = 0; i + 1 < n; ++i) {
    const double src = static_cast<double>(i) / factor;
    const auto k = static_cast<size_t>(src);
    if (k + 1 >= r.samples.size()) break;
    const double frac = src - static_cast<double>(k);
    out.samples.push_back(static_cast<float>(r.samples[k] * (1 - frac) + r.samples[k + 1] * frac));
  }
  return out;
}

Recording with_gap(Recording r, double at_s, double gap_s) {
  const auto at = r.samples.begin() + static_cast<std::ptrdiff_t>(at_s * r.rate_hz);
  r.samples.insert(at, static_cast<size_t>(gap_s * r.rate_hz), 0.0f);
  return r;
}

// Short gaps at regular intervals: the timing stretches, the pitch does not.
Recording with_gaps(const Recording& r, double every_s, double gap_s) {
  Recording out{{}, r.rate_hz};
  const auto every = static_cast<size_t>(every_s * r.rate_hz);
  const auto gap = static_cast<size_t>(gap_s * r.rate_hz);
  for (size_t i = 0; i < r.samples.size(); ++i) {
    if (i > 0 && i % every == 0) out.samples.insert(out.samples.end(), gap, 0.0f);
    out.samples.push_back(r.samples[i]);
  }
  return out;
}

Recording with_cut(Recording r, double at_s, double cut_s) {
  const auto at = r.samples.begin() + static_cast<std::ptrdiff_t>(at_s * r.rate_hz);
  r.samples.erase(at, at + static_cast<std::ptrdiff_t>(cut_s * r.rate_hz));
  return r;
}

// The sent times spread by a factor from the first.
std::vector<SentHalfPixel> slowed(std::vector<SentHalfPixel> sent, double factor) {
  const int64_t from = sent.front().cycles;
  for (SentHalfPixel& h : sent) h.cycles = from + static_cast<int64_t>(static_cast<double>(h.cycles - from) * factor);
  return sent;
}

// A clean keyed sine that follows the sent half-pixels exactly, at any pitch.
Recording keyed_sine(const std::vector<SentHalfPixel>& sent, double hz) {
  Recording r{{}, 48000};
  const std::vector<Edge> edges = sent_edges(sent);
  const double end = edges.back().t + 0.2;
  r.samples.assign(static_cast<size_t>(end * r.rate_hz), 0.0f);
  for (size_t k = 0; k + 1 < edges.size(); k += 2) {
    const auto from = static_cast<size_t>(edges[k].t * r.rate_hz);
    const auto to = static_cast<size_t>(edges[k + 1].t * r.rate_hz);
    for (size_t i = from; i < to; ++i)
      r.samples[i] = 0.3f * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / r.rate_hz));
  }
  return r;
}

// ---------------------------------------------------------------- fast tests

TEST(PlaybackAnalysis, TheCardsOwnOutputPassesWithNoDriftAtTheSynthesizersPitch) {
  const FastRun& run = fast_run();
  ASSERT_GT(run.sent.size(), 1800u);   // about 7.6 s of half-pixels at 245 a second
  const PlaybackFigures f = analyse(run.card_output, run.sent);
  EXPECT_EQ(verdict(f), "") << f.summary();
  EXPECT_NEAR(f.tone_hz, expected_tone_hz(), 0.2) << f.summary();
  EXPECT_NEAR(f.duration_ratio, 1.0, 2e-4) << f.summary();
  EXPECT_LT(std::fabs(f.growth_ms), 0.2) << f.summary();
  EXPECT_DOUBLE_EQ(f.half_pixel_agreement, 1.0) << f.summary();
  // The resampler's delay and the envelope's rise, no more.
  EXPECT_GE(f.first_offset_s, 0.0) << f.summary();
  EXPECT_LT(f.first_offset_s, 0.003) << f.summary();
}

TEST(PlaybackAnalysis, KeyingHalfPixelsLeaveAt245ASecond) {
  const FastRun& run = fast_run();
  ASSERT_GT(run.sent.size(), 2u);
  const double span_s = machine::seconds_from_cycles(run.sent.back().cycles - run.sent.front().cycles);
  EXPECT_NEAR(static_cast<double>(run.sent.size() - 1) / span_s, 245.0, 0.05);
}

struct SpoiltCase {
  const char* name;
  Recording (*spoil)(const Recording& card_output, const std::vector<SentHalfPixel>& sent);
  const char* fails;   // the part of the verdict that must name the fault ("" passes)
};

const SpoiltCase spoilt_cases[] = {
    {"late start only", [](const Recording& r, const auto&) { return delayed(r, 0.35); }, ""},
    {"device clock 0.7% slow", [](const Recording& r, const auto&) { return stretched(r, 1.007); }, "pitch"},
    {"keying 0.7% slow at the right pitch",
     [](const Recording&, const auto& sent) { return keyed_sine(slowed(sent, 1.007), expected_tone_hz()); },
     "duration"},
    {"1 ms of silence inserted every 100 ms", [](const Recording& r, const auto&) { return with_gaps(r, 0.1, 0.001); },
     "edges"},
    {"20 ms of silence inserted mid-run",
     [](const Recording& r, const auto&) { return with_gap(r, 5.0, 0.020); }, "growth"},
    {"20 ms dropped mid-run", [](const Recording& r, const auto&) { return with_cut(r, 5.0, 0.020); }, "growth"},
    {"the end cut off", [](const Recording& r, const auto&) { return with_cut(r, 7.5, 0.6); }, "edges"},
    {"a clean tone at 850 Hz, not the synthesizer's",
     [](const Recording&, const auto& sent) { return keyed_sine(sent, 850.0); }, "pitch"},
    {"nothing recorded", [](const Recording& r, const auto&) { return Recording{std::vector<float>(r.samples.size(), 0.0f), r.rate_hz}; },
     "edges"},
};

// Against what the keying handler logged, and against what was read off the
// rendering itself.
TEST(PlaybackAnalysis, SpoiltRecordingsAreCaughtForWhatSpoiltThem) {
  const FastRun& run = fast_run();
  const std::vector<SentHalfPixel> read = pattern_from_rendering(run.card_output);
  for (const auto* pattern : {&run.sent, &read}) {
    SCOPED_TRACE(pattern == &read ? "read off the rendering" : "logged");
    for (const SpoiltCase& c : spoilt_cases) {
      SCOPED_TRACE(c.name);
      const PlaybackFigures f = analyse(c.spoil(run.card_output, run.sent), *pattern);
      const std::string why = verdict(f);
      if (*c.fails == 0)
        EXPECT_EQ(why, "") << f.summary();
      else
        EXPECT_NE(why.find(c.fails), std::string::npos) << "verdict: \"" << why << "\"; " << f.summary();
    }
  }
}

TEST(PlaybackAnalysis, MeasuresThePitchOfAKeyedSine) {
  const FastRun& run = fast_run();
  for (double hz : {700.0, 845.0, 850.0, 1100.0}) {
    SCOPED_TRACE(hz);
    const PlaybackFigures f = analyse(keyed_sine(run.sent, hz), run.sent);
    EXPECT_NEAR(f.tone_hz, hz, 0.05);
    EXPECT_EQ(f.edges_matched, f.edges_expected) << f.summary();
  }
}


// The figures the check passes on, each spoilt alone: the verdict names that
// figure and no other, so that a failed check says what failed.
TEST(PlaybackAnalysis, TheVerdictNamesEachFailedFigureAlone) {
  const PlaybackFigures good = analyse(fast_run().card_output, fast_run().sent);
  ASSERT_EQ(verdict(good), "") << good.summary();
  struct Case {
    const char* name;
    void (*spoil)(PlaybackFigures& f);
    const char* fails;
  };
  const Case cases[] = {
      {"pitch 3 Hz high", [](PlaybackFigures& f) { f.tone_hz += 3.0; }, "pitch: "},
      {"no pitch found", [](PlaybackFigures& f) { f.tone_hz = 0; }, "pitch: "},
      {"an edge not heard", [](PlaybackFigures& f) { --f.edges_matched; }, "edges: "},
      {"an edge too many", [](PlaybackFigures& f) { f.edges_extra = 1; }, "edges: "},
      {"nothing sent", [](PlaybackFigures& f) { f.edges_expected = f.edges_matched = 0; }, "edges: "},
      {"0.6% long", [](PlaybackFigures& f) { f.duration_ratio = 1.006; }, "duration: "},
      {"no duration measured", [](PlaybackFigures& f) { f.duration_ratio = std::nan(""); }, "duration: "},
      {"the delay grew 2.5 ms", [](PlaybackFigures& f) { f.growth_ms = 2.5; }, "growth: "},
      {"the delay shrank 2.5 ms", [](PlaybackFigures& f) { f.growth_ms = -2.5; }, "growth: "},
      {"half-pixels lost", [](PlaybackFigures& f) { f.half_pixel_agreement = 0.998; }, "pattern: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlaybackFigures f = good;
    c.spoil(f);
    const std::string why = verdict(f);
    EXPECT_EQ(why.rfind(c.fails, 0), 0u) << why;
    EXPECT_EQ(why.find("; "), why.size() - 2) << why;   // one entry only
  }
}

// ---------------------------------------------------------------- the pattern

TEST(PlaybackPattern, AWholePatternPassesAndAShortOrSlowOneDoesNot) {
  const std::vector<SentHalfPixel>& sent = fast_run().sent;
  EXPECT_EQ(pattern_problem(sent), "");
  EXPECT_NEAR(half_pixel_rate_hz(sent), 245.0, 0.05);

  const std::vector<SentHalfPixel> first_second(sent.begin(), sent.begin() + 245);
  EXPECT_NE(pattern_problem(first_second).find("half-pixels, a whole pattern"), std::string::npos);
  EXPECT_NE(pattern_problem(slowed(sent, 1.001)).find("a second"), std::string::npos);
  EXPECT_NE(pattern_problem({}).find("0 half-pixels"), std::string::npos);
  EXPECT_EQ(half_pixel_rate_hz({sent.front()}), 0.0);
}

// The half-pixels read off the card's output rendered in fast mode are the
// ones the keying handler sent from its first ink on, each edge one offset
// later (the resampler's delay and the envelope's rise, and for a falling
// edge the release).
TEST(PlaybackPattern, ARenderingGivesBackTheHalfPixelsSent) {
  const FastRun& run = fast_run();
  const std::vector<SentHalfPixel> read = pattern_from_rendering(run.card_output);
  size_t first_ink = 0;
  while (first_ink < run.sent.size() && run.sent[first_ink].bit == 0) ++first_ink;
  size_t last_ink = run.sent.size();
  while (last_ink > 0 && run.sent[last_ink - 1].bit == 0) --last_ink;
  ASSERT_LT(first_ink, last_ink);
  ASSERT_GE(read.size(), last_ink - first_ink);
  for (size_t i = 0; i < last_ink - first_ink; ++i)
    ASSERT_EQ(read[i].bit, run.sent[first_ink + i].bit) << "half-pixel " << i;
  for (size_t i = last_ink - first_ink; i < read.size(); ++i) EXPECT_EQ(read[i].bit, 0) << "half-pixel " << i;

  const std::vector<Edge> want = sent_edges(run.sent), got = sent_edges(read);
  ASSERT_EQ(got.size(), want.size());
  ASSERT_GE(got.size(), 2u);
  const double rising_s = got[0].t - want[0].t, falling_s = got[1].t - want[1].t;
  EXPECT_GE(rising_s, 0.0);
  EXPECT_LT(rising_s, 0.003);
  for (size_t i = 0; i < got.size(); ++i)
    ASSERT_NEAR(got[i].t - want[i].t, want[i].rising ? rising_s : falling_s, 0.0002) << "edge " << i;
  EXPECT_TRUE(pattern_from_rendering(Recording{std::vector<float>(48000, 0.0f), 48000}).empty());
}

TEST(PlaybackPattern, TheFileGivesBackWhatWasSent) {
  const std::vector<SentHalfPixel>& sent = fast_run().sent;
  std::vector<SentHalfPixel> back;
  std::string error;
  ASSERT_TRUE(parse_pattern(pattern_text(sent), back, error)) << error;
  ASSERT_EQ(back.size(), sent.size());
  for (size_t i = 0; i < sent.size(); ++i) {
    ASSERT_EQ(back[i].cycles, sent[i].cycles) << "half-pixel " << i;
    ASSERT_EQ(back[i].bit, sent[i].bit) << "half-pixel " << i;
  }
}

TEST(PlaybackPattern, AMalformedFileIsRefusedNamingTheLine) {
  struct Case {
    const char* text;
    const char* error;   // what the reason must contain; nullptr: accepted
    size_t half_pixels;
  };
  const Case cases[] = {
      {"", nullptr, 0},
      {"100 1\n200 0\n", nullptr, 2},
      {"100 1\n200 0", nullptr, 2},   // no newline after the last line
      {"100\n", "line 1 is not", 0},
      {"100 1\n200\n", "line 2 is not", 0},
      {"100 1\n\n300 0\n", "line 2 is not", 0},
      {"100 1\n200 0\n\n", "line 3 is not", 0},
      {"x 1\n", "line 1 is not", 0},
      {"100 1 7\n", "line 1 is not", 0},
      {"100  1\n", "line 1 is not", 0},
      {"100 1\r\n", "line 1 is not", 0},
      {"100 one\n", "line 1 is not", 0},
      {"99999999999999999999 1\n", "line 1 is not", 0},
      {"100 2\n", "line 1: the bit is 2", 0},
      {"100 -1\n", "line 1: the bit is -1", 0},
      {"100 1\n100 0\n", "line 2: the time does not rise", 0},
      {"100 1\n200 0\n150 1\n", "line 3: the time does not rise", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<SentHalfPixel> sent{{1, 1}};   // replaced only on success
    std::string error;
    const bool ok = parse_pattern(c.text, sent, error);
    if (!c.error) {
      EXPECT_TRUE(ok) << error;
      EXPECT_EQ(sent.size(), c.half_pixels);
    } else {
      EXPECT_FALSE(ok);
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
      EXPECT_EQ(sent.size(), 1u);
    }
  }
}

}  // namespace
