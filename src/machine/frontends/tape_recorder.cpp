/*
 * Gathers the pixels put on the display into columns, cuts these into strips and writes them as
 * PNG files, one for each span of cycles_per_file. pixel_put feeds columns_ and begins the strips;
 * the first strip begun in a later hour writes the old file and drops its columns. frame writes
 * the current file again at intervals, and finish writes it a last time. The first failure of
 * these writes stays in error_ until finish reports it.
 */
#include "machine/frontends/tape_recorder.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <ctime>

#include "machine/frontends/png_image.h"
#include "machine/frontends/whole_file.h"

namespace machine {

namespace {


double host_utc_now_s() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

std::string tape_file_for_hour(const std::string& path, int64_t hour) {
  if (hour <= 0) return path;
  std::string number = std::to_string(hour + 1);
  number.insert(number.begin(), '-');
  const size_t slash = path.find_last_of('/');
  const size_t base = slash == std::string::npos ? 0 : slash + 1;
  // Needs a character before the extension: for hour 1 "a/t.PNG" becomes "a/t-2.PNG", but "a/.png"
  // becomes "a/.png-2".
  if (path.size() >= base + 5) {
    std::string ext = path.substr(path.size() - 4);
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (ext == ".png") return path.substr(0, path.size() - 4) + number + path.substr(path.size() - 4);
  }
  return path + number;
}

std::string machine_time_label(int64_t cycles) {
  // Rounded to the nearest tenth: 57.06 s gives 571 tenths, shown as 00:00:57.1. Hours do not wrap
  // at 24.
  const int64_t tenths = cycles < 0 ? 0 : (cycles * 10 + pit_input_hz / 2) / pit_input_hz;
  char text[48];
  std::snprintf(text, sizeof text, "%02" PRId64 ":%02" PRId64 ":%02" PRId64 ".%" PRId64, tenths / 36000,
                tenths / 600 % 60, tenths / 10 % 60, tenths % 10);
  return text;
}

std::string utc_label(double seconds_since_1970) {
  const std::time_t t = static_cast<std::time_t>(seconds_since_1970);
  std::tm parts{};
  char text[48] = "";
  if (gmtime_r(&t, &parts) == nullptr || std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts) == 0)
    return "time unknown";
  return text;
}

TapeRecorder::TapeRecorder(TapeSettings settings)
    : settings_(std::move(settings)), columns_(settings_.band) {
  // Both are divisors later, so neither may be zero.
  if (settings_.strip_columns < 1) settings_.strip_columns = 1;
  if (settings_.cycles_per_file < 1) settings_.cycles_per_file = 1;
  if (!settings_.utc_now_s) settings_.utc_now_s = host_utc_now_s;
  layout_.strip_columns = settings_.strip_columns;
}

void TapeRecorder::pixel_put(const DisplayAdapter& display, int x, int y, uint8_t colour, int64_t now_cycles) {
  const int64_t before = columns_.count();
  if (!columns_.take(x, y, display.index_to_rgb888(colour), now_cycles)) return;
  // Looks at each column added, so none that starts a strip is missed: with 1000 to a strip, a
  // count going from 999 to 1002 begins one at 1000.
  for (int64_t index = before; index < columns_.count(); ++index)
    if (index % settings_.strip_columns == 0) begin_strip(index, now_cycles);
}

void TapeRecorder::begin_strip(int64_t first_column, int64_t now_cycles) {
  const int64_t hour = now_cycles / settings_.cycles_per_file;
  if (strips_.empty()) {
    file_hour_ = hour;
  } else if (hour > file_hour_) {
    // The hour is over: its file is written for the last time and let go.
    write_file(file_hour_);
    // Only after the write, which still reads these columns and strips.
    columns_.drop_before(first_column);
    strips_.clear();
    file_hour_ = hour;
  }
  // Time and note are taken once, here, so a file written again keeps its headings.
  strips_.push_back(Strip{first_column, now_cycles, settings_.clock == TapeClock::utc ? settings_.utc_now_s() : 0.0,
                          settings_.strip_note ? settings_.strip_note() : std::string()});
}

std::string TapeRecorder::label(const Strip& strip) const {
  const std::string time = settings_.clock == TapeClock::utc ? utc_label(strip.utc_s) : machine_time_label(strip.first_cycles);
  return strip.note.empty() ? time : time + "  " + strip.note;
}

bool TapeRecorder::write_current(const std::string& path, std::string& why) const {
  std::vector<std::string> labels;
  for (const Strip& s : strips_) labels.push_back(label(s));
  if (labels.empty()) labels.push_back("nothing received");
  // Strips are numbered from the start of the run, not of the file: first column 63000 at 1000 a
  // strip is strip 63.
  const int64_t first_strip = strips_.empty() ? 0 : strips_.front().first_column / settings_.strip_columns;
  const RgbImage image = render_tape(columns_, layout_, first_strip, labels);
  std::vector<uint8_t> bytes;
  // Quick to make: a live run writes its whole hour again every 10 s, and the
  // machine waits meanwhile (an hour's file, 63 strips, in well under 0.1 s).
  if (!encode_png_rgb(image.rgb.data(), image.width, image.height, PngEncoding::quick, bytes, why)) return false;
  return write_whole_file(path, bytes.data(), bytes.size(), why);
}

void TapeRecorder::write_file(int64_t hour) {
  const std::string path = tape_file_for_hour(settings_.path, hour);
  std::string why;
  if (write_current(path, why)) {
    files_written_.push_back(path);
  } else if (error_.empty()) {
    error_ = "cannot write the tape " + path + ": " + why;
  }
}

void TapeRecorder::frame(const DisplayAdapter&, int64_t now_cycles) {
  if (settings_.rewrite_every_cycles <= 0 || now_cycles - last_write_cycles_ < settings_.rewrite_every_cycles) return;
  // Moved on even when nothing is new, so the next look comes a full interval later.
  last_write_cycles_ = now_cycles;
  if (columns_.version() == written_version_ || strips_.empty()) return;
  // Noted before the write: a failed one is not tried again here until the columns change.
  written_version_ = columns_.version();
  write_file(file_hour_);
}

// Leaves error_ and files_written_ alone, so a failed copy does not make finish fail.
bool TapeRecorder::save_copy(const std::string& path, std::string& error) const {
  std::string why;
  if (write_current(path, why)) return true;
  error = "cannot write the tape " + path + ": " + why;
  return false;
}

bool TapeRecorder::finish(std::string& error) {
  // Written even without strips, under the heading "nothing received".
  write_file(file_hour_);
  error = error_;
  return error_.empty();
}

}  // namespace machine
