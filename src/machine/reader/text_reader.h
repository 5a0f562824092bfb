#pragma once
// Reads the text in the received Hell picture. Fed the picture's columns as
// they are painted, it finds the sender's columns in them (ColumnTracker),
// gathers them until a gap ends a word or more, and reads that stretch as
// the cheapest run of glyphs: each ink run a glyph of its own, runs joined
// where one glyph has a blank column inside, a wide run split where two
// glyphs touch, and ink that no glyph fits better left unread as noise.
// Spaces are the gaps wider than the sender's letter spacing (its pitch,
// learnt as it goes); a line ends at a pause of two seconds, or at a space
// once it is as long as a line of the picture.
#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "machine/reader/column_tracker.h"
#include "machine/reader/glyph_matcher.h"
#include "machine/reader/reading_frame.h"

namespace machine::reader {

struct ReadLine {
  int64_t first_cycles = 0;             // when its first glyph began
  std::string text;
  std::vector<int64_t> char_cycles;     // when each character began (a space: the glyph after it)
};

class TextReader {
 public:
  TextReader() = default;

  // One column of the picture: darkness from 0 (lightest) to 15 (darkest)
  // at each row, row 0 the bottom, and the machine time it was painted at.
  void add_column(const std::array<uint8_t, column_rows>& darkness, int64_t cycles);
  // The end of the run: what is still in hand is read now.
  void finish();

  // The finished lines, oldest first, and the line being read.
  const std::vector<ReadLine>& lines() const { return lines_; }
  const ReadLine& current() const { return current_; }
  // The latest line with text: the current one, or the last finished.
  const ReadLine* last_line() const;
  // Increases whenever the text read changes.
  uint64_t version() const { return version_; }

  static constexpr int line_pause_columns = 35;       // two seconds
  static constexpr int line_length_columns = 628;     // a line of the picture

 private:
  struct Placed {
    char character;
    int64_t first, end;   // sent columns [first, end)
  };
  void take(const SentColumn& column);
  void read_chunk(size_t count);
  void place(const Placed& glyph, int64_t cycles);
  void end_line();
  bool is_space(const Placed& previous, const Placed& next) const;
  void learn_pitch(const Placed& previous, const Placed& next);

  ColumnTracker tracker_;
  GlyphMatcher matcher_;
  std::vector<SentColumn> chunk_;
  std::vector<bool> chunk_ink_;
  int64_t chunk_first_ = 0;      // the sent column chunk_[0] is
  int gap_ = 0;                  // blank columns at the chunk's end
  bool chunk_has_ink_ = false;

  bool have_last_ = false;       // a glyph is on the current line
  Placed last_{0, 0, 0};
  int64_t line_first_column_ = 0;
  std::deque<double> distances_;  // between neighbouring glyphs' centres
  double pitch_ = 7.0;

  std::vector<ReadLine> lines_;
  ReadLine current_;
  uint64_t version_ = 0;
};

}  // namespace machine::reader
