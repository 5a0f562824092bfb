#pragma once
// The tape: every column the receiver painted since the start, in the colours
// it was painted in, kept as PNG pictures of strips with the time each strip
// began written above it. It listens to the display's single pixels (the
// receiver's painter puts each level with putpixel) and is a screen observer
// for the pacing points, where a live run's tape is written again every so
// often. One file an hour: FILE.png, then FILE-2.png, FILE-3.png, ...
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "machine/core/clock.h"
#include "machine/devices/display/display_adapter.h"
#include "machine/core/screen_observer.h"
#include "machine/imaging/tape_columns.h"
#include "machine/imaging/tape_image.h"

namespace machine {

enum class TapeClock { machine_time, utc };

struct TapeSettings {
  std::string path;                  // the first hour's file
  int strip_columns = 1000;
  TapeClock clock = TapeClock::machine_time;   // what the strips' times are
  // A live run's current file is written again when this much machine time
  // has passed since it last was (0: only when its hour is over and at the end).
  int64_t rewrite_every_cycles = 0;
  int64_t cycles_per_file = 3600 * pit_input_hz;
  // Seconds since 1970 (UTC) now; the host's clock when empty.
  std::function<double()> utc_now_s;
  // A note for a strip's heading as it begins, after its time (the radio's dial); none when empty.
  std::function<std::string()> strip_note;
  PictureBand band;
};

// The file of hour `hour` (0 the first): the path itself, then the path with
// "-2", "-3", ... before its ".png" (or at its end, when it has none).
std::string tape_file_for_hour(const std::string& path, int64_t hour);
// "00:00:57.1": hours, minutes, seconds and tenths of machine time.
std::string machine_time_label(int64_t cycles);
// "2025-05-01 14:03:22 UTC".
std::string utc_label(double seconds_since_1970);

class TapeRecorder : public PixelListener, public ScreenObserver {
 public:
  explicit TapeRecorder(TapeSettings settings);

  void pixel_put(const DisplayAdapter& display, int x, int y, uint8_t colour, int64_t now_cycles) override;
  void frame(const DisplayAdapter& display, int64_t now_cycles) override;

  // The tape so far (the strips of the current hour) written whole to path,
  // for a key that saves it under a name of its own. False with a reason.
  bool save_copy(const std::string& path, std::string& error) const;
  // At the end of the run: the current file written whole. False with the
  // first failure of the whole run (an hour's file, a rewrite, this write).
  bool finish(std::string& error);

  struct Strip {
    int64_t first_column = 0;
    int64_t first_cycles = 0;
    double utc_s = 0;
    std::string note;
  };
  const TapeColumns& columns() const { return columns_; }
  // The strips of the current file; the earlier files' have been let go.
  const std::vector<Strip>& strips() const { return strips_; }
  std::string label(const Strip& strip) const;
  int64_t file_hour() const { return file_hour_; }
  // Every write of a file, in order (a file written again is listed again).
  const std::vector<std::string>& files_written() const { return files_written_; }
  const std::string& error() const { return error_; }

 private:
  void begin_strip(int64_t first_column, int64_t now_cycles);
  bool write_current(const std::string& path, std::string& why) const;
  void write_file(int64_t hour);

  TapeSettings settings_;
  TapeLayout layout_;
  TapeColumns columns_;
  std::vector<Strip> strips_;
  int64_t file_hour_ = 0;
  uint64_t written_version_ = 0;
  int64_t last_write_cycles_ = 0;
  std::vector<std::string> files_written_;
  std::string error_;
};

}  // namespace machine
