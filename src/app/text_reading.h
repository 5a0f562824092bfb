#pragma once
// The text read from the received picture during a run: the picture's
// columns taken from the painter's pixels and read as they come, the lines
// kept for --text (TIME<TAB>TEXT, TIME as the tape's strips show it), the
// callsign-shaped words for the report's "heard", and the latest line for
// the window.
#include <cstdint>
#include <functional>
#include <string>

#include "machine/devices/display/display_adapter.h"
#include "machine/core/screen_observer.h"
#include "machine/imaging/tape_columns.h"
#include "machine/reader/callsigns.h"
#include "machine/reader/text_reader.h"

namespace app {

enum class TextClock { machine_time, utc };

struct TextReadingSettings {
  std::string path;                   // --text FILE; empty: read for the report and the window only
  TextClock clock = TextClock::machine_time;
  int64_t rewrite_every_cycles = 0;   // a live run's file written again this often (0: at the end only)
  std::function<double()> utc_now_s;  // seconds since 1970 now; the host's clock when empty
  // The latest line read, whenever it changes (the window shows it).
  std::function<void(const std::string&)> on_line;
};

class TextReading : public machine::PixelListener, public machine::ScreenObserver {
 public:
  explicit TextReading(TextReadingSettings settings);

  void pixel_put(const machine::DisplayAdapter& display, int x, int y, uint8_t colour, int64_t now_cycles) override;
  void frame(const machine::DisplayAdapter& display, int64_t now_cycles) override;

  // The end of the run: the rest read, the file written whole. False with
  // the first failure of the run (a rewrite's, or this write's).
  bool finish(std::string& error);

  // "TIME\tTEXT\n" for every line so far, the one being read last.
  std::string text_file() const;
  // The report's "heard": [{"call", "first", "last", "count"}, ...].
  std::string heard_json() const;
  // The label of a machine time: "00:01:02.3", or the UTC then.
  std::string label(int64_t cycles) const;

  const machine::reader::TextReader& reader() const { return reader_; }

 private:
  void feed_columns(bool all);
  void lines_changed();

  TextReadingSettings settings_;
  machine::TapeColumns columns_;   // colour indices kept in place of colours
  int64_t fed_ = 0;                // columns given to the reader
  machine::reader::TextReader reader_;
  size_t lines_logged_ = 0;        // finished lines given to the heard log
  machine::reader::HeardLog heard_;
  uint64_t seen_version_ = 0;
  uint64_t written_version_ = 0;
  int64_t last_write_cycles_ = 0;
  // A machine time and the UTC then, for the labels of live audio.
  int64_t reference_cycles_ = 0;
  double reference_utc_s_ = 0;
  std::string error_;
};

}  // namespace app
