#pragma once
// The long receive run: hours of generated radio audio (noise, with a Feld
// Hell text every few minutes) streamed into the card while the program's
// receive loop runs in fast mode, and the checks made on it as it goes:
// - the picture band read back column by column (both copies), across its
//   scrolls, as one stream of levels;
// - every text sent found in that stream, with the font's half-pixels;
// - the counters that wrap: the BIOS's day (midnight), the sample ring.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "machine/core/audio_io.h"
#include "host_memory.h"
#include "machine/devices/display/display_adapter.h"

namespace soak {

// ---------------------------------------------------------------- the texts

// Text k starts at first_cycles + k * period_cycles; both lie on the
// half-pixel grid of first_cycles. Texts repeat in list order.
struct TextSchedule {
  int64_t first_cycles = 0;
  int64_t period_cycles = 0;
  std::vector<std::string> texts;

  int64_t start_cycles(int64_t k) const { return first_cycles + k * period_cycles; }
  const std::string& text(int64_t k) const { return texts[static_cast<size_t>(k) % texts.size()]; }
  // The half-pixels of text k, and the machine time just after its last one.
  const std::vector<uint8_t>& bits(int64_t k) const;
  int64_t end_cycles(int64_t k) const;

  // A schedule of `texts` every period_s, the first at first_s, on the half-pixel grid.
  static TextSchedule every(double first_s, double period_s, std::vector<std::string> texts);
  // Moves the texts onto the grid of half-pixels that starts at grid_cycles,
  // phase_cycles into each, keeping the first near its time.
  void align(int64_t grid_cycles, int64_t phase_cycles);

 private:
  mutable std::vector<std::vector<uint8_t>> bits_;   // per entry of texts, made on first use
};

// The radio's audio: uniform noise, and each text of the schedule keyed on an
// 850 Hz tone at 245 half-pixels a second (on the machine's own half-pixel
// grid, 4870 input-clock cycles), made as it is read, up to end_cycles.
class NoisyHellSource : public machine::AudioSource {
 public:
  struct Signal {
    int rate_hz = 8000;
    double tone_hz = 850;
    double amplitude = 0.4;
    double noise = 0.2;   // peak of the uniform noise
  };
  NoisyHellSource(const TextSchedule& schedule, int64_t end_cycles, Signal signal);

  double rate_hz() const override { return signal_.rate_hz; }
  size_t read(float* out, size_t max_frames) override;
  bool ended() const override { return next_frame_ >= total_frames_; }
  bool live() const override { return false; }
  std::string describe() const override { return "generated noise with Feld Hell texts"; }

 private:
  const TextSchedule& schedule_;
  Signal signal_;
  int64_t total_frames_ = 0;
  int64_t next_frame_ = 0;
  uint32_t lcg_ = 12345;
};

// ---------------------------------------------------------------- the picture

// Reads the levels the painter has put into the picture band since the last
// read: 1 where copy A is dark (colour index 0..3, a level of 24 or more), 0
// where it is light. A line holds 628 columns of 14 levels; when it is full
// it scrolls up 30 rows, so a read finds the levels it missed in the line
// above. Reads must come at least once a line (about 36 s).
class PictureReader {
 public:
  static constexpr int line_columns = 628;
  static constexpr int levels_per_line = line_columns * 14;

  // False (nothing read) while the painter is in the middle of a scroll.
  bool read(const machine::DisplayAdapter& display, int16_t horz, int16_t vert, std::vector<uint8_t>& levels);
  uint64_t levels_read() const { return levels_read_; }
  uint64_t scrolls_seen() const { return scrolls_; }
  // Levels whose two copies differ (copy B shows the same levels one column to the left).
  uint64_t copy_mismatches() const { return copy_mismatches_; }

 private:
  void read_line(const machine::DisplayAdapter& display, int row_shift, int from, int to, std::vector<uint8_t>& levels);

  int position_ = 0;   // levels of the current line already read
  uint64_t levels_read_ = 0;
  uint64_t scrolls_ = 0;
  uint64_t copy_mismatches_ = 0;
};

// Finds each text of the schedule in the stream of levels: the first at the
// best offset within a wide window, every later one within a few half-pixels
// of the offset the first one found (a lost or doubled stretch of samples
// moves it). A text passes when at least min_agreement of its half-pixels
// read back as sent.
class TextChecker {
 public:
  TextChecker(const TextSchedule& schedule, double min_agreement);

  // The machine time at which level 0 began (known from the first read).
  void set_origin(int64_t level0_cycles) { origin_cycles_ = level0_cycles, have_origin_ = true; }
  void add_levels(const std::vector<uint8_t>& levels);
  // Texts that should be in the stream by now and were not checked: each a failure.
  void finish(int64_t end_cycles);

  struct Result {
    int64_t text = 0;          // its number in the schedule
    double agreement = 0;      // share of its half-pixels read as sent
    int64_t offset = 0;        // where it was found, in levels after its predicted place
  };
  const std::vector<Result>& failures() const { return failures_; }
  uint64_t texts_checked() const { return checked_; }
  uint64_t texts_passed() const { return passed_; }
  double worst_agreement() const { return worst_; }
  int64_t offset_min() const { return offset_min_; }
  int64_t offset_max() const { return offset_max_; }

 private:
  void check_ready();
  bool check(int64_t k, bool must);

  static constexpr size_t ring_levels = 1 << 15;
  static constexpr int64_t wide_before = 20, wide_after = 120;   // the first search, in levels
  static constexpr int64_t narrow = 8;                            // later searches, either side

  const TextSchedule& schedule_;
  double min_agreement_;
  std::vector<uint8_t> ring_ = std::vector<uint8_t>(ring_levels, 0);
  int64_t total_ = 0;   // levels received
  int64_t origin_cycles_ = 0;
  bool have_origin_ = false;
  int64_t next_text_ = 0;
  bool locked_ = false;
  int64_t locked_offset_ = 0;
  uint64_t checked_ = 0;
  uint64_t passed_ = 0;
  double worst_ = 1.0;
  int64_t offset_min_ = INT64_MAX, offset_max_ = INT64_MIN;
  std::vector<Result> failures_;
};

// ---------------------------------------------------------------- the run


struct ReceiveOptions {
  double hours = 24;
  uint32_t bios_start_ticks = 0;    // the board's time of day at power-on
  double first_text_s = 20;
  double text_period_s = 180;
  double probe_s = 15;              // how often the picture is read
  // The receive loop sums ten samples to a level, from the first sample it
  // takes; the texts are sent on that grid, this much later. The delays of
  // the card's anti-alias filter and of the detector's band-pass come to
  // about a whole number of half-pixels, so at 0 the ten samples of a level
  // fall within one half-pixel.
  int64_t phase_cycles = 0;
  double min_agreement = 0.95;
  NoisyHellSource::Signal signal;
};

struct ReceiveFigures {
  double machine_s = 0;
  double host_s = 0;
  int exit_status = -1;
  std::string ended_by;
  std::vector<host_memory::Sample> memory;   // at each tenth of the run
  // The BIOS's day.
  uint32_t bios_start_ticks = 0, bios_end_ticks = 0;
  uint64_t bios_ticks_counted = 0;
  bool midnight_passed = false;
  // The sample ring.
  uint64_t dsp_samples = 0;
  uint64_t ring_wraps = 0;
  int16_t outbuf_end = 0;
  int max_ring_lag = 0;   // unread samples at a read of the picture, the most seen
  // The picture and the texts.
  uint64_t levels_read = 0, scrolls = 0, copy_mismatches = 0;
  uint64_t texts_checked = 0, texts_passed = 0;
  double worst_agreement = 0;
  int64_t offset_min = 0, offset_max = 0;
  std::vector<std::string> glitches;   // empty when all is well
};

ReceiveFigures run_receive_soak(const ReceiveOptions& options);

}  // namespace soak
