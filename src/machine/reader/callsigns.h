#pragma once
// The callsign-shaped words of the text read, and when each was heard. A
// word is callsign-shaped when it has the shape of an amateur callsign: a
// prefix of one to three letters and digits with a letter in it, a digit,
// and a suffix of one to four letters (Q9ZZX, DL1ABC, 9A2XY, 3DA0RU), with
// a portable part before or after it after a slash (F/DL1ABC, Q9ZZX/P).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "machine/reader/text_reader.h"

namespace machine::reader {

bool callsign_shaped(std::string_view word);

struct HeardCall {
  std::string call;
  int64_t first_cycles = 0;   // when it was first read (its first character)
  int64_t last_cycles = 0;    // when it was last read
  int count = 0;
};

class HeardLog {
 public:
  // The callsign-shaped words of a line, each a hearing.
  void add_line(const ReadLine& line);
  // In the order first heard.
  const std::vector<HeardCall>& calls() const { return calls_; }

 private:
  std::vector<HeardCall> calls_;
};

}  // namespace machine::reader
