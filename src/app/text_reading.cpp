/*
 * Turns pixels put on the display into lines of text and a log of calls heard. Pixels gather into
 * columns, complete columns go to the reader as darkness values, and a change in the reader's
 * version passes new lines to the call log and the latest one to on_line. Frames pace the
 * rewriting of the text file; finish() flushes what is held back and writes it a last time.
 */
#include "app/text_reading.h"

#include <chrono>
#include <cstdio>

#include "app/output_files.h"
#include "machine/core/clock.h"
#include "machine/frontends/tape_recorder.h"

namespace app {

namespace {
double host_utc_now_s() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string json_string(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}
}  // namespace

TextReading::TextReading(TextReadingSettings settings) : settings_(std::move(settings)) {
  if (!settings_.utc_now_s) settings_.utc_now_s = host_utc_now_s;
  reference_utc_s_ = settings_.utc_now_s();
}

void TextReading::pixel_put(const machine::DisplayAdapter&, int x, int y, uint8_t colour, int64_t now_cycles) {
  // The painter's colour index says how strong the level was, whatever the palette shows.
  if (!columns_.take(x, y, colour, now_cycles)) return;
  // The newest column may still be being painted, so it is held back until another follows: with 5
  // fed and 7 begun, only the sixth goes to the reader.
  if (columns_.count() - fed_ > 1) feed_columns(false);
}

// Gives the reader the columns that are complete (all of them at the end).
void TextReading::feed_columns(bool all) {
  const int64_t complete = all ? columns_.count() : columns_.count() - 1;
  for (; fed_ < complete; ++fed_) {
    const machine::TapeColumn& c = columns_.at(fed_);
    // Rows start at 0, blank. Where both copies painted a row, copy A wins; colour index 3 becomes
    // darkness 12.
    std::array<uint8_t, machine::reader::column_rows> darkness{};
    for (int r = 0; r < machine::reader::column_rows; ++r) {
      const auto row = static_cast<size_t>(r);
      // Colour index 15 is the lightest level, 0 the darkest; a pixel never put is blank.
      if (c.painted_a & (1u << r)) darkness[row] = static_cast<uint8_t>(15 - (c.copy_a[row] & 0x0F));
      else if (c.painted_b & (1u << r)) darkness[row] = static_cast<uint8_t>(15 - (c.copy_b[row] & 0x0F));
    }
    reader_.add_column(darkness, c.first_cycles);
  }
  // fed_ keeps counting from the start of the run, so the columns' numbering must survive this
  // drop.
  columns_.drop_before(fed_);
  if (reader_.version() != seen_version_) lines_changed();
}

void TextReading::lines_changed() {
  seen_version_ = reader_.version();
  // lines_logged_ makes each line enter the call log once, though this runs at every version
  // change.
  for (; lines_logged_ < reader_.lines().size(); ++lines_logged_) heard_.add_line(reader_.lines()[lines_logged_]);
  if (settings_.on_line) {
    const machine::reader::ReadLine* line = reader_.last_line();
    settings_.on_line(line ? label(line->first_cycles) + "  " + line->text : std::string());
  }
}

void TextReading::frame(const machine::DisplayAdapter&, int64_t now_cycles) {
  if (settings_.clock == TextClock::utc) {
    reference_cycles_ = now_cycles;
    reference_utc_s_ = settings_.utc_now_s();
  }
  if (settings_.path.empty() || settings_.rewrite_every_cycles <= 0 ||
      now_cycles - last_write_cycles_ < settings_.rewrite_every_cycles)
    return;
  // Moved on even when the text is unchanged, so the next check comes a full interval later.
  last_write_cycles_ = now_cycles;
  if (reader_.version() == written_version_) return;
  // Noted before the write: a failed one is not tried again until the text changes or the run
  // finishes. error_ keeps the first failure.
  written_version_ = reader_.version();
  std::string why;
  if (!write_whole_file(settings_.path, text_file(), why) && error_.empty()) error_ = why;
}

bool TextReading::finish(std::string& error) {
  // The held-back column must reach the reader before it is finished, and lines_changed() must
  // follow to pick up the lines that finishing closes.
  feed_columns(true);
  reader_.finish();
  lines_changed();
  if (!settings_.path.empty()) {
    std::string why;
    if (!write_whole_file(settings_.path, text_file(), why) && error_.empty()) error_ = why;
  }
  error = error_;
  return error_.empty();
}

std::string TextReading::label(int64_t cycles) const {
  if (settings_.clock == TextClock::machine_time) return machine::machine_time_label(cycles);
  // A line begun before the latest frame gives a negative difference: 2 s before a reference of
  // 1000 s is labelled as 998 s.
  return machine::utc_label(reference_utc_s_ + machine::seconds_from_cycles(cycles - reference_cycles_));
}

std::string TextReading::text_file() const {
  std::string out;
  auto add = [&](const machine::reader::ReadLine& line) { out += label(line.first_cycles) + "\t" + line.text + "\n"; };
  for (const auto& line : reader_.lines()) add(line);
  // The line still being read goes in too, so a rewrite during the run shows the text so far.
  if (!reader_.current().text.empty()) add(reader_.current());
  return out;
}

std::string TextReading::heard_json() const {
  std::string out = "[";
  const auto& calls = heard_.calls();
  for (size_t i = 0; i < calls.size(); ++i) {
    out += (i ? ",\n    " : "\n    ");
    out += "{\"call\": " + json_string(calls[i].call) + ", \"first\": " + json_string(label(calls[i].first_cycles)) +
           ", \"last\": " + json_string(label(calls[i].last_cycles)) + ", \"count\": " + std::to_string(calls[i].count) + "}";
  }
  return out + (calls.empty() ? "]" : "\n  ]");
}

}  // namespace app
