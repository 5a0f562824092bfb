// The soak's checks, each shown to find the faults it is there for: the
// picture reader against the painter itself across scrolls, the text checker
// on streams with errors and slips, the edge finder on a keyed tone, the
// keying checker on edges with a lost, a doubled or a late half-pixel; and a
// short soak of each kind, which must find nothing and see every counter wrap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "common/settings.h"
#include "hell_text.h"
#include "machine/core/clock.h"
#include "machine/devices/bios/bios.h"
#include "machine/pc.h"
#include "machine/runtime/bgi.h"
#include "machine/runtime/dos.h"
#include "receiver/picture.h"
#include "shell/program.h"
#include "soak_receive.h"
#include "soak_transmit.h"

namespace {

constexpr int64_t hp = hell_text::half_pixel_cycles;

// A deterministic sequence of levels, dark (30) and light (0) in runs.
std::vector<int16_t> some_levels(size_t n) {
  std::vector<int16_t> levels;
  uint32_t lcg = 7;
  while (levels.size() < n) {
    lcg = lcg * 1664525u + 1013904223u;
    const size_t run = 1 + (lcg >> 28);
    const int16_t level = (lcg >> 20) & 1 ? 30 : 0;
    for (size_t k = 0; k < run && levels.size() < n; ++k) levels.push_back(level);
  }
  return levels;
}

TEST(SoakPictureReader, ReadsBackWhatThePainterPaintedAcrossScrolls) {
  machine::Pc m{machine::PcConfig{}};
  machine::Pc::Scope scope(m);
  program_load();
  imagestore = static_cast<uint8_t*>(dos::farmalloc(35000));
  ASSERT_NE(imagestore, nullptr);
  int driver = bgi::VGA, mode = bgi::VGAHI;
  bgi::initgraph(&driver, &mode, "");

  // Two and a half lines, read at uneven steps, once exactly at a line's end.
  const std::vector<int16_t> levels = some_levels(soak::PictureReader::levels_per_line * 5 / 2);
  const size_t steps[] = {1, 13, 14, 700, 8792 - 728, 5000, 3791, 1, 6000};
  soak::PictureReader reader;
  std::vector<uint8_t> read;
  size_t painted = 0;
  for (size_t step : steps) {
    for (size_t k = 0; k < step && painted < levels.size(); ++k) paint(levels[painted++]);
    ASSERT_TRUE(reader.read(m.display(), horz, vert, read));
  }
  while (painted < levels.size()) paint(levels[painted++]);
  ASSERT_TRUE(reader.read(m.display(), horz, vert, read));

  ASSERT_EQ(read.size(), levels.size());
  for (size_t n = 0; n < levels.size(); ++n) ASSERT_EQ(read[n], levels[n] >= 24 ? 1 : 0) << "level " << n;
  EXPECT_EQ(reader.scrolls_seen(), 2u);
  EXPECT_EQ(reader.copy_mismatches(), 0u);

  // In the middle of a scroll there is nothing to read.
  EXPECT_FALSE(reader.read(m.display(), soak::PictureReader::line_columns, 314, read));
  // A pixel of copy B that is not copy A's is counted.
  paint(30);
  m.display().set_pixel(horz, vert - 14 + 1, 15);
  ASSERT_TRUE(reader.read(m.display(), horz, vert, read));
  EXPECT_EQ(reader.copy_mismatches(), 1u);
}

// A stream of levels holding each text of the schedule `slip` levels after
// where it should be (5 further on from text `slip_from`), with every
// `flip_every`-th half-pixel of text `bad_text` wrong.
struct StreamCase {
  const char* name;
  int64_t slip_from;
  int64_t bad_text;
  size_t flip_every;
  uint64_t want_passed;
  std::vector<int64_t> want_failed;
};

TEST(SoakTextChecker, FindsEachTextAndFailsTheWrongOnes) {
  const StreamCase cases[] = {
      {"all read back", 99, -1, 0, 4, {}},
      {"4% wrong passes", 99, 1, 25, 4, {}},
      {"6% wrong fails", 99, 1, 16, 3, {1}},
      {"a slip of samples moves the later texts", 2, -1, 0, 2, {2, 3}},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    soak::TextSchedule schedule = soak::TextSchedule::every(10, 60, {"CQ DE Q9ZZX", "RYRY 73"});
    const int64_t origin = 12345;
    schedule.align(origin, 0);
    soak::TextChecker checker(schedule, 0.95);
    checker.set_origin(origin);
    std::vector<uint8_t> stream;
    const int64_t texts = 4;
    for (int64_t k = 0; k < texts; ++k) {
      const int64_t at = (schedule.start_cycles(k) - origin) / hp + 5 + (k >= c.slip_from ? 14 : 0);
      stream.resize(static_cast<size_t>(at), 0);
      std::vector<uint8_t> bits = schedule.bits(k);
      if (k == c.bad_text)
        for (size_t n = 0; n < bits.size(); n += c.flip_every) bits[n] ^= 1;
      stream.insert(stream.end(), bits.begin(), bits.end());
    }
    stream.resize(stream.size() + 500, 0);
    // In pieces, as a soak reads them.
    for (size_t from = 0; from < stream.size(); from += 3000)
      checker.add_levels({stream.begin() + static_cast<long>(from),
                          stream.begin() + static_cast<long>(std::min(stream.size(), from + 3000))});
    checker.finish(schedule.end_cycles(texts - 1) + machine::cycles_from_seconds(5));
    EXPECT_EQ(checker.texts_checked(), static_cast<uint64_t>(texts));
    EXPECT_EQ(checker.texts_passed(), c.want_passed);
    std::vector<int64_t> failed;
    for (const auto& f : checker.failures()) failed.push_back(f.text);
    EXPECT_EQ(failed, c.want_failed);
  }
  // A text that never came is a failure at the end.
  soak::TextSchedule schedule = soak::TextSchedule::every(10, 60, {"E"});
  soak::TextChecker checker(schedule, 0.95);
  checker.set_origin(0);
  checker.add_levels(std::vector<uint8_t>(100, 0));
  checker.finish(schedule.end_cycles(0) + machine::cycles_from_seconds(5));
  EXPECT_EQ(checker.failures().size(), 1u);
}

// A keyed tone: on for each 1 of `bits`, from `from_s`, each edge a 1 ms
// linear ramp that starts at its exact time (not at a sample).
std::vector<float> keyed(const std::vector<uint8_t>& bits, double rate_hz, double tone_hz, double from_s) {
  const double hp_s = machine::seconds_from_cycles(hp);
  const double ramp_s = 0.001;
  std::vector<std::pair<double, double>> on;   // from, to
  for (size_t n = 0; n < bits.size(); ++n) {
    if (!bits[n]) continue;
    if (n == 0 || !bits[n - 1]) on.emplace_back(from_s + n * hp_s, 0);
    on.back().second = from_s + (n + 1) * hp_s;
  }
  std::vector<float> out(static_cast<size_t>((from_s + (bits.size() + 20) * hp_s) * rate_hz));
  for (size_t n = 0; n < out.size(); ++n) {
    const double t = static_cast<double>(n) / rate_hz;
    double gain = 0;
    for (const auto& [a, b] : on) gain += std::clamp((t - a) / ramp_s, 0.0, 1.0) - std::clamp((t - b) / ramp_s, 0.0, 1.0);
    out[n] = static_cast<float>(0.3 * gain * std::sin(2 * std::numbers::pi * tone_hz * t));
  }
  return out;
}

TEST(SoakEdgeFinder, FindsEveryEdgeOfAKeyedToneAtAConstantLag) {
  const double rate_hz = 16000, tone_hz = 845.3, from_s = 0.1;
  const std::vector<uint8_t> bits = hell_text::text_bits("HELL 73");
  std::vector<std::pair<double, bool>> edges;
  soak::EdgeFinder finder(rate_hz, tone_hz, [&](double t, bool rising) { edges.emplace_back(t, rising); });
  const std::vector<float> tone = keyed(bits, rate_hz, tone_hz, from_s);
  for (size_t at = 0; at < tone.size(); at += 1000) finder.feed(tone.data() + at, std::min<size_t>(1000, tone.size() - at));
  finder.feed(std::vector<float>(2000, 0.0f).data(), 2000);   // past the look-ahead

  // Where the edges were sent, in seconds.
  std::vector<std::pair<double, bool>> sent;
  for (size_t n = 0; n < bits.size(); ++n)
    if (bits[n] != (n == 0 ? 0 : bits[n - 1])) sent.emplace_back(from_s + n * machine::seconds_from_cycles(hp), bits[n] == 1);
  ASSERT_EQ(edges.size(), sent.size());
  double lag[2] = {-1, -1};
  for (size_t n = 0; n < sent.size(); ++n) {
    ASSERT_EQ(edges[n].second, sent[n].second) << n;
    double& l = lag[sent[n].second ? 1 : 0];
    const double d = edges[n].first - sent[n].first;
    if (l < 0) l = d;
    EXPECT_NEAR(d, l, 40e-6) << "edge " << n;   // under a timer period (408 us) by far
  }
  EXPECT_NEAR(finder.full_level(), 0.3, 0.01);
}

// Edges for a stream of half-pixels on the grid: rising ones 100 cycles after
// their grid line, falling ones 900 after, one moved by `late_cycles`.
std::vector<std::pair<double, bool>> grid_edges(const std::vector<uint8_t>& bits, size_t late_edge, double late_cycles) {
  std::vector<std::pair<double, bool>> edges;
  uint8_t state = 0;
  for (size_t n = 0; n < bits.size(); ++n) {
    if (bits[n] == state) continue;
    state = bits[n];
    double t = static_cast<double>(1000000 + static_cast<int64_t>(n) * hp) + (state ? 100 : 900);
    if (edges.size() == late_edge) t += late_cycles;
    edges.emplace_back(t, state == 1);
  }
  return edges;
}

TEST(SoakKeyingChecker, FindsALostADoubledAndALateHalfPixel) {
  const std::string text = "AB C";
  auto char_at = [&text](uint64_t n) { return static_cast<unsigned char>(text[n % text.size()]); };
  // The text with idle spaces between its characters, as the screen sends it.
  std::vector<uint8_t> clean(140, 0);
  for (int lap = 0; lap < 3; ++lap)
    for (char c : text) {
      hell_text::append_char_bits(static_cast<unsigned char>(c), clean);
      if (c == 'A') clean.insert(clean.end(), 70, 0);
    }
  clean.insert(clean.end(), 70, 0);
  size_t ink = 0;
  for (uint8_t b : clean) ink += b;
  // The first ink half-pixel after the first idle space, for the faults.
  const size_t some_ink = 140 + 14 + 3;
  ASSERT_EQ(clean[some_ink], 1);
  ASSERT_EQ(clean[some_ink + 300], 0);

  struct Case {
    const char* name;
    std::vector<uint8_t> bits;
    size_t late_edge;
    double late_cycles;
    uint64_t want_wrong, want_off_grid;
  };
  std::vector<uint8_t> doubled = clean, lost = clean, half_idle = clean;
  doubled.insert(doubled.begin() + some_ink, 1);
  lost.erase(lost.begin() + static_cast<long>(some_ink + 300));
  half_idle.insert(half_idle.begin() + 400, 35, 0);
  const Case cases[] = {
      {"as sent", clean, SIZE_MAX, 0, 0, 0},
      {"a doubled ink half-pixel", doubled, SIZE_MAX, 0, 1, 0},
      {"a lost blank half-pixel", lost, SIZE_MAX, 0, 1, 0},
      {"half an idle space", half_idle, SIZE_MAX, 0, 1, 0},
      {"an edge 0.5 ms late", clean, 7, 0.0005 * machine::pit_input_hz, 0, 1},
      {"an edge 0.2 ms late is on the grid", clean, 7, 0.0002 * machine::pit_input_hz, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    soak::KeyingChecker checker(char_at, 0.0003 * machine::pit_input_hz);
    for (const auto& [t, rising] : grid_edges(c.bits, c.late_edge, c.late_cycles)) checker.edge(t, rising);
    EXPECT_EQ(checker.runs_wrong(), c.want_wrong);
    EXPECT_EQ(checker.edges_off_grid(), c.want_off_grid);
    EXPECT_EQ(checker.faults().empty(), c.want_wrong == 0 && c.want_off_grid == 0);
    EXPECT_FALSE(checker.tone_on());
    if (c.want_wrong == 0) {
      EXPECT_EQ(checker.ink_half_pixels(), ink);
      EXPECT_EQ(checker.idle_spaces(), 3u);   // after each A; the lead and the tail are not between characters
    }
  }
}

TEST(Soak, ShortRunsFindNothingAndEveryCounterWraps) {
  soak::ReceiveOptions rx;
  rx.hours = 0.25;
  rx.text_period_s = 120;
  // Midnight five minutes in.
  rx.bios_start_ticks = machine::Bios::ticks_per_day - static_cast<uint32_t>(300 * machine::pit_input_hz / 65536);
  const soak::ReceiveFigures r = soak::run_receive_soak(rx);
  for (const std::string& g : r.glitches) ADD_FAILURE() << g;
  EXPECT_TRUE(r.midnight_passed);
  EXPECT_GT(r.ring_wraps, 0u);
  EXPECT_GE(r.texts_checked, 7u);
  EXPECT_EQ(r.texts_passed, r.texts_checked);

  soak::TransmitOptions tx;
  tx.hours = 5.0 / 60;   // the 16-bit counts wrap after about 4.5 minutes
  const soak::TransmitFigures t = soak::run_transmit_soak(tx);
  for (const std::string& g : t.glitches) ADD_FAILURE() << g;
  EXPECT_GE(t.lacount_wraps, 1u);
  EXPECT_GE(t.lbcount_wraps, 1u);
  EXPECT_GT(t.runs_compared, 1000u);
  EXPECT_GT(t.idle_spaces, 0u);
  EXPECT_EQ(t.ink_heard, t.ink_expected);
}

}  // namespace
