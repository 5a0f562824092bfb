#include "machine/reader/callsigns.h"

#include <algorithm>

namespace machine::reader {

namespace {
bool letter(char c) { return c >= 'A' && c <= 'Z'; }
bool digit(char c) { return c >= '0' && c <= '9'; }
bool letter_or_digit(char c) { return letter(c) || digit(c); }

// PREFIX DIGIT SUFFIX: the prefix 1..3 letters and digits with a letter in
// it, the suffix 1..4 letters. The last digit before the suffix is the
// district digit, so a prefix may end in a digit of its own (3DA0RU: 3DA, 0, RU).
bool base_call(std::string_view w) {
  size_t suffix = w.size();
  while (suffix > 0 && letter(w[suffix - 1])) --suffix;
  const size_t suffix_length = w.size() - suffix;
  if (suffix_length < 1 || suffix_length > 4 || suffix < 2 || !digit(w[suffix - 1])) return false;
  const std::string_view prefix = w.substr(0, suffix - 1);
  if (prefix.size() < 1 || prefix.size() > 3) return false;
  return std::all_of(prefix.begin(), prefix.end(), letter_or_digit) &&
         std::any_of(prefix.begin(), prefix.end(), letter);
}

bool portable_part(std::string_view p) {
  return p.size() >= 1 && p.size() <= 4 && std::all_of(p.begin(), p.end(), letter_or_digit);
}
}  // namespace

bool callsign_shaped(std::string_view word) {
  const size_t slash = word.find('/');
  if (slash == std::string_view::npos) return base_call(word);
  if (word.find('/', slash + 1) != std::string_view::npos) return false;
  const std::string_view before = word.substr(0, slash), after = word.substr(slash + 1);
  // The longer side is the call; the other the portable part (F/DL1ABC, Q9ZZX/P, Q9ZZX/MM).
  return before.size() >= after.size() ? base_call(before) && portable_part(after)
                                       : base_call(after) && portable_part(before);
}

void HeardLog::add_line(const ReadLine& line) {
  size_t k = 0;
  while (k < line.text.size()) {
    while (k < line.text.size() && line.text[k] == ' ') ++k;
    size_t end = k;
    while (end < line.text.size() && line.text[end] != ' ') ++end;
    if (end > k) {
      const std::string_view word(line.text.data() + k, end - k);
      if (callsign_shaped(word)) {
        const int64_t at = k < line.char_cycles.size() ? line.char_cycles[k] : line.first_cycles;
        auto known = std::find_if(calls_.begin(), calls_.end(), [&](const HeardCall& h) { return h.call == word; });
        if (known == calls_.end()) {
          calls_.push_back(HeardCall{std::string(word), at, at, 1});
        } else {
          known->last_cycles = std::max(known->last_cycles, at);
          ++known->count;
        }
      }
    }
    k = end;
  }
}

}  // namespace machine::reader
