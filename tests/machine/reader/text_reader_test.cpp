// The reader on pictures made here: a text's half-pixels painted as the
// receiver paints them (ink darkest, blank lightest), at any vertical phase
// of the receiver's columns, in our font and in a font the templates were
// not made from, upright and leaning; lines ending at a pause, with their
// times; and the callsign-shaped words and when they were heard.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bitmap_fonts.h"
#include "machine/reader/callsigns.h"
#include "machine/reader/text_reader.h"
#include "reading_corpus.h"
#include "reading_fonts.h"

namespace {

using machine::reader::ReadLine;
using machine::reader::TextReader;

constexpr int64_t column_cycles = 68180;   // about 1/17.5 s

// Reads a stream of levels (darkness 0 to 15) painted into columns of 14.
std::vector<ReadLine> read_levels(const std::vector<uint8_t>& stream) {
  TextReader reader;
  for (size_t k = 0; k + 14 <= stream.size(); k += 14) {
    std::array<uint8_t, 14> darkness{};
    for (size_t r = 0; r < 14; ++r) darkness[r] = stream[k + r];
    reader.add_column(darkness, static_cast<int64_t>(k / 14) * column_cycles);
  }
  reader.finish();
  return reader.lines();
}

// Paints the half-pixels into columns of 14 from `phase` levels in, every
// `drop_every`-th level left out (a sender whose clock runs fast), and reads them.
std::vector<ReadLine> read_picture(const std::vector<uint8_t>& half_pixels, int phase, int drop_every = 0) {
  std::vector<uint8_t> stream(static_cast<size_t>(phase), 0);
  for (size_t k = 0; k < half_pixels.size(); ++k)
    if (drop_every == 0 || (k + 1) % static_cast<size_t>(drop_every) != 0) stream.push_back(half_pixels[k] ? 15 : 0);
  return read_levels(stream);
}

std::vector<uint8_t> sent(const bitmap_fonts::HellFont& font, const std::string& text) {
  std::vector<uint8_t> bits(14 * 40, 0);   // blank before and after, as between overs
  const std::vector<uint8_t> glyphs = bitmap_fonts::text_half_pixels(font, text);
  bits.insert(bits.end(), glyphs.begin(), glyphs.end());
  bits.insert(bits.end(), 14 * 60, 0);
  return bits;
}

std::string joined(const std::vector<ReadLine>& lines) {
  std::string text;
  for (const ReadLine& l : lines) text += (text.empty() ? "" : " ") + l.text;
  return text;
}

const std::string exchange = "CQ CQ DE Q9ZZX Q9ZZX K RST 599 HW? 73 = TNX FER QSO +/-,.";

TEST(TextReader, ReadsOurFontAsSentWhereverTheReceiversColumnsBegin) {
  const bitmap_fonts::HellFont ours = bitmap_fonts::our_font();
  for (int phase : {0, 3, 7, 11, 13}) {
    SCOPED_TRACE(phase);
    EXPECT_EQ(joined(read_picture(sent(ours, exchange), phase)), exchange);
  }
}

TEST(TextReader, ReadsALeaningPictureAsAnUprightOne) {
  // Every 1000th level missing: the sender's clock 1000 ppm fast; its text
  // climbs 9 rows over a line of the picture.
  const bitmap_fonts::HellFont ours = bitmap_fonts::our_font();
  std::string text;
  for (int k = 0; k < 4; ++k) text += (k ? " " : "") + exchange;
  EXPECT_LE(reading_corpus::error_rate(joined(read_picture(sent(ours, text), 5, 1000)), text), 0.02);
}

TEST(TextReader, ReadsAFontItsTemplatesWereNotMadeFrom) {
  bitmap_fonts::HellFont font;
  std::string error;
  const reading_fonts::Font& held_out = reading_fonts::fonts()[9];
  ASSERT_TRUE(held_out.held_out) << held_out.name;
  ASSERT_TRUE(reading_fonts::load(held_out, font, error)) << error;
  // Three texts: its O and 0, J and I, comma and full stop are close, and
  // about one character in twenty is read as the other (measured 4 to 6%).
  for (uint64_t seed : {7, 8, 9}) {
    const std::string text = reading_corpus::make_text(seed, 120);
    const std::string read = joined(read_picture(sent(font, text), 6));
    EXPECT_LE(reading_corpus::error_rate(read, text), 0.08) << held_out.name << "\n" << text << "\n" << read;
  }
}

TEST(TextReader, ReadsABoldFontsGlyphsWholeRatherThanAsNarrowOnes) {
  // A bold font that fills every row, its glyphs touching but for a blank
  // column: no template fits its glyphs closely, and a few narrow ones fit
  // the pieces of one better; a cut through its ink costs, so that most are
  // read as one glyph each. Measured 1.18 characters read for each sent,
  // upright and leaning (1.30 when cuts cost nothing). Its shapes are read
  // as the templates allow (about two thirds wrong): only the count is asked.
  const bitmap_fonts::HellFont bold = bitmap_fonts::bold_filled(bitmap_fonts::our_font());
  size_t read_glyphs = 0, sent_glyphs = 0;
  for (uint64_t seed = 1; seed <= 6; ++seed)
    for (int drop_every : {0, 1000}) {
      const std::string text = reading_corpus::make_text(seed, 120);
      const std::string read = joined(read_picture(sent(bold, text), 5, drop_every));
      read_glyphs += static_cast<size_t>(std::count_if(read.begin(), read.end(), [](char c) { return c != ' '; }));
      sent_glyphs += static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) { return c != ' '; }));
    }
  EXPECT_LE(static_cast<double>(read_glyphs) / static_cast<double>(sent_glyphs), 1.22);
  EXPECT_GE(static_cast<double>(read_glyphs) / static_cast<double>(sent_glyphs), 0.9);
}

TEST(TextReader, ReadsGlyphsWithSpecksOfNoiseBesideThem) {
  // A dark half-pixel in the column just after each word's last glyph and
  // just before its first, touching them: the reader leaves those columns
  // unread instead of reading the glyph and speck as a wider glyph.
  const bitmap_fonts::HellFont ours = bitmap_fonts::our_font();
  std::vector<uint8_t> bits(14 * 40, 0);
  for (const std::string word : {"Q9ZZX", "TNX", "RST", "599", "HW?", "73"}) {
    std::vector<uint8_t> glyphs = bitmap_fonts::text_half_pixels(ours, word);
    size_t first = 0, last = glyphs.size() / 14;   // its inked columns [first, last)
    auto inked = [&](size_t c) { return std::any_of(glyphs.begin() + 14 * c, glyphs.begin() + 14 * (c + 1), [](uint8_t b) { return b; }); };
    while (!inked(first)) ++first;
    while (!inked(last - 1)) --last;
    glyphs.resize(14 * (last + 1), 0);
    glyphs[14 * last + 7] = 1;
    if (first == 0) glyphs.insert(glyphs.begin(), 14, 0), ++first;
    glyphs[14 * (first - 1) + 4] = 1;
    bits.insert(bits.end(), 14 * 6, 0);
    bits.insert(bits.end(), glyphs.begin(), glyphs.end());
  }
  bits.insert(bits.end(), 14 * 60, 0);
  EXPECT_EQ(joined(read_picture(bits, 3)), "Q9ZZX TNX RST 599 HW? 73");
}

TEST(TextReader, ReadsThroughAFadeAsAtFullStrength) {
  // The ink's darkness falls from 15 to 5 and rises again over a few seconds
  // (a fade of the signal on a quiet band): thin strokes stay ink.
  const bitmap_fonts::HellFont ours = bitmap_fonts::our_font();
  std::string text;
  for (int k = 0; k < 3; ++k) text += (k ? " " : "") + exchange;
  const std::vector<uint8_t> bits = sent(ours, text);
  std::vector<uint8_t> stream;
  for (size_t k = 0; k < bits.size(); ++k) {
    const double fade = 0.5 - 0.5 * std::cos(2 * 3.14159265358979 * static_cast<double>(k) / (14 * 17.5 * 6));   // every 6 s
    stream.push_back(bits[k] ? static_cast<uint8_t>(std::lround(15 - 10 * fade)) : 0);
  }
  const std::string read = joined(read_levels(stream));
  EXPECT_LE(reading_corpus::error_rate(read, text), 0.01) << reading_corpus::error_rate(read, text) << "\n" << read;
}

TEST(TextReader, ReadsOneLevelStrokesThatFadeWhileThickOnesStayFull) {
  // As the receiver paints a fade: a stroke one level high (a font whose
  // pixel is one half-pixel) reaches less darkness than a thick one, and in
  // a fade falls to a fifth of it while thick strokes stay at full; T, E, F
  // and K are then their upright strokes alone unless the thin ones are
  // taken as ink. Measured 3.4% (26% before they were).
  bitmap_fonts::HellFont font;
  std::string error;
  const reading_fonts::Font& thin = reading_fonts::fonts()[3];
  ASSERT_FALSE(thin.held_out) << thin.name;
  ASSERT_TRUE(reading_fonts::load(thin, font, error)) << error;
  ASSERT_EQ(font.pixel_rows, 1) << thin.name;
  std::string text;
  for (uint64_t seed : {4, 5}) text += (text.empty() ? "" : " ") + reading_corpus::make_text(seed, 100);
  const std::vector<uint8_t> bits = sent(font, text);
  std::vector<uint8_t> stream;
  for (size_t k = 0; k < bits.size(); ++k) {
    const size_t row = k % 14;
    const bool thick = (row > 0 && bits[k - 1]) || (row < 13 && k + 1 < bits.size() && bits[k + 1]);
    const double fade = 0.5 - 0.5 * std::cos(2 * 3.14159265358979 * static_cast<double>(k) / (14 * 17.5 * 6));   // every 6 s
    stream.push_back(!bits[k] ? 0 : thick ? 15 : static_cast<uint8_t>(std::lround(13 - 10 * fade)));
  }
  const std::string read = joined(read_levels(stream));
  EXPECT_LE(reading_corpus::error_rate(read, text), 0.05) << reading_corpus::error_rate(read, text) << "\n" << text << "\n" << read;
}

TEST(TextReader, ALineEndsAtAPauseAndBeginsAtItsFirstGlyph) {
  const bitmap_fonts::HellFont ours = bitmap_fonts::our_font();
  std::vector<uint8_t> bits = sent(ours, "CQ DE Q9ZZX");
  const size_t second_at = bits.size() / 14;   // the second over's first column, 60 blank columns (3.4 s) on
  const std::vector<uint8_t> second = sent(ours, "Q9ZZX DE Q9YAB");
  bits.insert(bits.end(), second.begin() + 14 * 40, second.end());
  const std::vector<ReadLine> lines = read_picture(bits, 0);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "CQ DE Q9ZZX");
  EXPECT_EQ(lines[1].text, "Q9ZZX DE Q9YAB");
  // Each begins at its first inked column: C's and Q's first columns are blank.
  EXPECT_EQ(lines[0].first_cycles, 41 * column_cycles);
  EXPECT_EQ(lines[1].first_cycles, static_cast<int64_t>(second_at + 1) * column_cycles);
  ASSERT_EQ(lines[1].char_cycles.size(), lines[1].text.size());
  EXPECT_EQ(lines[1].char_cycles[0], lines[1].first_cycles);
  EXPECT_LT(lines[1].char_cycles[6], lines[1].char_cycles[9]);
}

TEST(TextReader, NoiseAloneAndSilenceReadAsNothing) {
  // Silence, then the band's noise as the receiver paints it: mostly light,
  // now and then dark (darkness spread as the detector's power of noise is,
  // exponentially, its mean 3 of 15).
  TextReader reader;
  uint32_t lcg = 1;
  for (int c = 0; c < 2000; ++c) {
    std::array<uint8_t, 14> darkness{};
    for (auto& d : darkness) {
      lcg = lcg * 1664525u + 1013904223u;
      const double uniform = (static_cast<double>(lcg >> 8) + 0.5) / 16777216.0;
      d = c < 1000 ? 0 : static_cast<uint8_t>(std::min(15.0, -3.0 * std::log(uniform)));
    }
    reader.add_column(darkness, c * column_cycles);
  }
  reader.finish();
  EXPECT_TRUE(reader.lines().empty()) << (reader.lines().empty() ? "" : reader.lines().front().text) << " " << reader.lines().size();
  EXPECT_EQ(reader.last_line(), nullptr);
}

TEST(TextReader, ReadsTextPaintedInNoise) {
  // Glyphs under the band's noise as the receiver paints it (darkness
  // spread exponentially, its mean 3 of 15; ink at 10 where the noise is
  // lighter), in our font and in an X font the templates were made from:
  // specks join glyphs and break their strokes, and most are still read
  // (measured 4.7% and 4.0% of 150 characters wrong).
  for (const char* name : {"ours", "x-6x9"}) {
    bitmap_fonts::HellFont font;
    for (const reading_fonts::Font& f : reading_fonts::fonts()) {
      std::string error;
      if (f.name == name) {
        ASSERT_TRUE(reading_fonts::load(f, font, error)) << error;
      }
    }
    const std::string text = reading_corpus::make_text(7, 150);
    const std::vector<uint8_t> bits = sent(font, text);
    std::vector<uint8_t> stream(5, 0);
    uint32_t lcg = 1;
    for (uint8_t bit : bits) {
      lcg = lcg * 1664525u + 1013904223u;
      const double uniform = (static_cast<double>(lcg >> 8) + 0.5) / 16777216.0;
      const auto noise = static_cast<uint8_t>(std::min(15.0, -3.0 * std::log(uniform)));
      stream.push_back(std::max<uint8_t>(noise, bit ? 10 : 0));
    }
    const std::string read = joined(read_levels(stream));
    const double cer = reading_corpus::error_rate(read, text);
    EXPECT_LE(cer, 0.08) << name << "\n" << text << "\n" << read;
  }
}

TEST(Callsigns, TheShapeOfAnAmateurCallsign) {
  struct Case {
    const char* word;
    bool call;
  };
  const Case cases[] = {
      {"Q9ZZX", true},   {"DL1ABC", true},   {"9A2XY", true},   {"3DA0RU", true}, {"W1AW", true},
      {"Q9ZZX/P", true}, {"F/DL1ABC", true}, {"Q9ZZX/MM", true}, {"599", false},  {"RST", false},
      {"HW?", false},    {"73", false},      {"K", false},       {"UR5", false},  {"Q9ZZXABCD", false},
      {"ABCD1EF", false}, {"Q9ZZX/", false}, {"/P", false},      {"A/B/C1D", false}, {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(machine::reader::callsign_shaped(c.word), c.call) << c.word;
}

TEST(Callsigns, EachIsHeardWithItsFirstAndLastTimeAndHowOften) {
  machine::reader::HeardLog log;
  auto line = [](const std::string& text, int64_t first) {
    ReadLine l;
    l.text = text;
    l.first_cycles = first;
    for (size_t k = 0; k < text.size(); ++k) l.char_cycles.push_back(first + static_cast<int64_t>(k));
    return l;
  };
  log.add_line(line("CQ CQ DE Q9ZZX Q9ZZX K", 100));
  log.add_line(line("Q9ZZX DE Q9YAB K", 500));
  ASSERT_EQ(log.calls().size(), 2u);
  EXPECT_EQ(log.calls()[0].call, "Q9ZZX");
  EXPECT_EQ(log.calls()[0].count, 3);
  EXPECT_EQ(log.calls()[0].first_cycles, 100 + 9);   // where the word begins in its line
  EXPECT_EQ(log.calls()[0].last_cycles, 500);
  EXPECT_EQ(log.calls()[1].call, "Q9YAB");
  EXPECT_EQ(log.calls()[1].count, 1);
  EXPECT_EQ(log.calls()[1].first_cycles, log.calls()[1].last_cycles);
}

}  // namespace
