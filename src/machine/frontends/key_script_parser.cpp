/*
 * Turns the text of a key script into a list of timed events, refusing the whole script at the
 * first error. A file or string becomes a stream, LineReader cuts it into lines of bounded length,
 * and parse_key_script splits each into a time, an action and the rest. Times never go backwards
 * from one event to the next, which the consumer's walk relies on. Snapshot events hold an index
 * into a separate list of paths.
 */
#include "machine/frontends/key_script_parser.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>

#include "machine/core/clock.h"
#include "machine/devices/keyboard/bios_keys.h"

namespace machine {

namespace {

// Typed text comes at ten characters a second.
constexpr double typing_interval_s = 0.1;
constexpr size_t quote_limit_chars = 40;
constexpr size_t read_piece_bytes = 64 * 1024;

// The cast matters: std::isspace is undefined for a negative char, which a byte from 0x80 up can
// be.
bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The length of the UTF-8 sequence that starts text[i], or 0 when none does.
size_t utf8_length(std::string_view text, size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  // 0xC0, 0xC1 and bytes above 0xF4 start no valid sequence, so they give 0, as does a
  // continuation byte.
  const size_t n = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
  // A sequence cut off by the end of the text counts as none.
  if (n == 0 || i + n > text.size()) return 0;
  for (size_t k = 1; k < n; ++k)
    if (!is_continuation_byte(text[i + k])) return 0;
  return n;
}

// Text found in the script, for a message: in quotes, at most about 40
// characters of it, then "..."; control characters and bytes that are not
// UTF-8 as \xNN (four characters each), so that the message stays one short
// readable line.
std::string quoted(std::string_view text) {
  std::string out = "'";
  size_t shown = 0;   // characters shown so far
  size_t i = 0;
  while (i < text.size()) {
    const auto u = static_cast<unsigned char>(text[i]);
    std::string piece;
    size_t bytes = 1, width = 1;
    if (u >= 0x20 && u < 0x7F) {
      piece = text.substr(i, 1);
    } else if (const size_t n = u >= 0x80 ? utf8_length(text, i) : 0; n > 0) {
      piece = text.substr(i, n);
      bytes = n;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", u);
      piece = escaped;
      width = 4;
    }
    // Tested before the piece is added, so an escape is never cut: with 38 characters shown, a
    // four-wide \x07 would make 42, and the text ends there.
    if (shown + width > quote_limit_chars) break;
    out += piece;
    shown += width;
    i += bytes;
  }
  if (i < text.size()) out += "...";
  return out + "'";
}

// The character that starts at text[i]: one byte, or a UTF-8 sequence.
std::string_view character_at(std::string_view text, size_t i) {
  // At least one byte, so a byte that starts no sequence is still quoted, as an escape.
  return text.substr(i, std::max<size_t>(1, utf8_length(text, i)));
}

// Seconds from 0 up to (not including) limit_s, written as a plain number.
bool parse_seconds(std::string_view word, double limit_s, double& seconds) {
  // strtod would leave end on the terminator of an empty text and pass it as 0; this is what
  // refuses a lone "+".
  if (word.empty()) return false;
  const std::string text(word);
  char* end = nullptr;
  seconds = std::strtod(text.c_str(), &end);
  // The whole word must be used up, so "1.5s" is refused, and so are infinity and NaN.
  return *end == '\0' && std::isfinite(seconds) && seconds >= 0 && seconds < limit_s;
}

// The script's lines, read from the stream in pieces; a line is never longer
// than the limit, however long the text without a line end.
class LineReader {
 public:
  enum class Status { line, end, too_long, read_error };

  LineReader(std::istream& in, size_t max_line_bytes) : in_(in), max_line_bytes_(max_line_bytes) {}

  // Gathers a line from as many pieces as it spans, without its line end. A final line with no
  // line end is still returned as a line.
  Status next(std::string& line) {
    line.clear();
    // Tells an unfinished last line from the end: "a\nb" gives two lines, "a\n" only one.
    bool started = false;
    for (;;) {
      if (pos_ == len_ && !refill()) {
        if (in_.bad()) return Status::read_error;
        return started ? Status::line : Status::end;
      }
      started = true;
      const char* from = piece_.data() + pos_;
      const size_t available = len_ - pos_;
      const auto* line_end = static_cast<const char*>(std::memchr(from, '\n', available));
      const size_t take = line_end ? static_cast<size_t>(line_end - from) : available;
      // Checked before the append, so the line never grows past the limit; one of just the limit
      // fits.
      if (line.size() + take > max_line_bytes_) return Status::too_long;
      line.append(from, take);
      pos_ += take;
      bytes_taken_ += take;
      if (line_end) {
        ++pos_;
        ++bytes_taken_;
        return Status::line;
      }
    }
  }

  // The bytes of the lines returned so far, their line ends included.
  size_t bytes_taken() const { return bytes_taken_; }

 private:
  bool refill() {
    // A short read has already set eof, so the stream is not read again after its last piece.
    if (in_.eof() || in_.bad()) return false;
    in_.read(piece_.data(), static_cast<std::streamsize>(piece_.size()));
    len_ = static_cast<size_t>(in_.gcount());
    pos_ = 0;
    // Bytes that came before a read error are still handed out; next reports the error when they
    // are used up.
    return len_ > 0;
  }

  // Not owned: the stream must outlive the reader.
  std::istream& in_;
  size_t max_line_bytes_ = 0;
  std::vector<char> piece_ = std::vector<char>(read_piece_bytes);
  size_t pos_ = 0;
  size_t len_ = 0;
  size_t bytes_taken_ = 0;
};

// The next whitespace-separated word of text from pos on.
std::string_view next_word(std::string_view text, size_t& pos) {
  while (pos < text.size() && is_space(text[pos])) ++pos;
  const size_t start = pos;
  while (pos < text.size() && !is_space(text[pos])) ++pos;
  // A view into text, empty when only whitespace was left; pos stops on the whitespace after the
  // word.
  return text.substr(start, pos - start);
}

std::string_view trim_end(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string limit_text(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f s", seconds);
  return text;
}

}  // namespace

std::optional<ParsedKeyScript> parse_key_script(std::istream& in, const std::string& name, std::string& error,
                                                const KeyScriptLimits& limits) {
  ParsedKeyScript script;
  LineReader reader(in, limits.line_bytes);
  std::string line;
  size_t line_number = 0;
  // The time of the last event added, from which "+" times count and before which no line may go.
  double previous_s = 0;
  auto fail = [&](const std::string& why) {
    error = name + ":" + std::to_string(line_number) + ": " + why;
    return std::nullopt;
  };
  // Adds nothing and gives false once the list is full; the callers turn that into the too_many
  // message.
  auto add = [&](double at_s, KeyScriptEvent::Kind kind, uint16_t code, uint32_t snapshot) {
    if (script.events.size() >= limits.events) return false;
    script.events.push_back({cycles_from_seconds(at_s), kind, code, snapshot});
    return true;
  };
  const std::string too_many = "more than " + std::to_string(limits.events) + " keys and snapshots (the limit)";
  for (;;) {
    const LineReader::Status status = reader.next(line);
    // Counted before the status is looked at, so an error names the line at which reading stopped.
    ++line_number;
    if (status == LineReader::Status::end) break;
    if (status == LineReader::Status::read_error) return fail("the script cannot be read (a read error)");
    if (status == LineReader::Status::too_long)
      return fail("the line is longer than the limit of " + std::to_string(limits.line_bytes) + " bytes");
    if (reader.bytes_taken() > limits.script_bytes)
      return fail("the script is longer than the limit of " + std::to_string(limits.script_bytes) + " bytes");

    std::string_view text(line);
    // A script with CR LF line ends reads the same as one with LF.
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos || text[first] == '#') continue;
    size_t pos = first;
    const std::string_view when = next_word(text, pos);
    const std::string_view action = next_word(text, pos);
    std::string_view rest = text.substr(pos);
    // Only the one separating space goes; further spaces belong to the text, so "1 type  hi" with
    // two spaces types a space first.
    if (!rest.empty() && rest[0] == ' ') rest.remove_prefix(1);

    double t = 0;
    if (!when.empty() && when[0] == '+') {
      if (!parse_seconds(when.substr(1), limits.time_s, t)) return fail("bad time " + quoted(when));
      t += previous_s;
      // Checked again on the sum: both parts can be below the limit and still reach it together.
      if (t >= limits.time_s)
        return fail("time " + quoted(when) + " takes the script past the limit of " + limit_text(limits.time_s));
    } else if (!parse_seconds(when, limits.time_s, t)) {
      return fail("bad time " + quoted(when) + " (seconds from 0 to " + limit_text(limits.time_s) + ")");
    }
    // Equal times are allowed; such events keep the order of their lines.
    if (t < previous_s) return fail("time " + quoted(when) + " is before the previous line's");

    if (action == "key") {
      rest = trim_end(rest);
      const auto code = bios_code_for_name(std::string(rest));
      if (!code) return fail("unknown key " + quoted(rest));
      if (!add(t, KeyScriptEvent::Kind::key, *code, 0)) return fail(too_many);
      previous_s = t;
    } else if (action == "type") {
      if (rest.empty()) return fail("'type' needs text");
      double at = t;
      // Goes byte by byte, each needing a code of its own; the message quotes the whole UTF-8
      // character.
      for (size_t i = 0; i < rest.size(); ++i) {
        const auto code = bios_code_for_char(rest[i]);
        if (!code) return fail("cannot type the character " + quoted(character_at(rest, i)));
        if (at >= limits.time_s) return fail("typing goes past the limit of " + limit_text(limits.time_s));
        if (!add(at, KeyScriptEvent::Kind::key, *code, 0)) return fail(too_many);
        // The last key's time, not the slot after it: "2 type abc" has keys at 2.0, 2.1 and 2.2 s,
        // so "+1" on the next line means 3.2 s.
        previous_s = at;
        at += typing_interval_s;
      }
    } else if (action == "snapshot") {
      rest = trim_end(rest);
      if (rest.empty()) return fail("'snapshot' needs a file name");
      // The index the path will have; it is stored only once the event is accepted, so the two
      // stay in step.
      const auto index = static_cast<uint32_t>(script.snapshot_paths.size());
      if (!add(t, KeyScriptEvent::Kind::snapshot, 0, index)) return fail(too_many);
      script.snapshot_paths.emplace_back(rest);
      previous_s = t;
    } else {
      return fail(action.empty() ? "missing action" : "unknown action " + quoted(action));
    }
  }
  return script;
}

std::optional<ParsedKeyScript> parse_key_script(const std::string& text, const std::string& name,
                                                std::string& error, const KeyScriptLimits& limits) {
  std::istringstream in(text);
  return parse_key_script(in, name, error, limits);
}

std::optional<ParsedKeyScript> read_key_script_file(const std::string& path, std::string& error,
                                                    const std::function<void(const std::string&)>& notice,
                                                    const KeyScriptLimits& limits) {
  auto refuse = [&](const std::string& why) {
    error = "cannot read the key script " + path + ": " + why;
    return std::nullopt;
  };
  if (path.empty()) {
    error = "no key script file name given";
    return std::nullopt;
  }
  // Asked before opening, so that a directory gets a plain reason and a FIFO its notice.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return refuse(std::strerror(errno));
  if (S_ISDIR(st.st_mode)) return refuse("it is a directory");
  // Opening a FIFO waits until something opens it for writing: say so first.
  if (S_ISFIFO(st.st_mode)) {
    const std::string line = "waiting for a writer on the FIFO " + path;
    // Without a handler the notice goes to stderr.
    if (notice) {
      notice(line);
    } else {
      std::fprintf(stderr, "feldhell: %s\n", line.c_str());
    }
  }
  // For a FIFO this is where the wait happens.
  std::ifstream in(path, std::ios::binary);
  if (!in) return refuse(std::strerror(errno));
  return parse_key_script(in, path, error, limits);
}

}  // namespace machine
