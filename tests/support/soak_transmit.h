#pragma once
// The long transmit run: the transmit screen open for an hour or more with a
// typist who never stops (at a pace the sender keeps up with), the card's
// output measured as it streams, without a file:
// - every keying edge on the half-pixel grid (10 timer periods of 487 cycles);
// - the keyed half-pixels, run by run, exactly the font's for the characters
//   typed, with only whole idle spaces (70 blank half-pixels) between them: no
//   half-pixel lost or doubled;
// - the inked half-pixels, in all, those of the characters that left the
//   text, less what was still queued at the close;
// - the half-pixel queue's 16-bit counts wrapping past 65535.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host_memory.h"
#include "machine/core/audio_io.h"

namespace soak {

// ---------------------------------------------------------------- the edges

// The tone's edges in a stream of output samples: the signal mixed down at
// the tone's pitch and averaged over one period of it, twice, gives its
// envelope (one average leaves a trace of the image at twice the pitch while
// the level ramps, whose phase would move the edges); an edge is where the
// envelope crosses half the tone's full level (known from 20 ms ahead), with
// a little hysteresis, to a fraction of a sample.
class EdgeFinder {
 public:
  EdgeFinder(double rate_hz, double tone_hz, std::function<void(double t_s, bool rising)> on_edge);
  void feed(const float* samples, size_t frames);
  double full_level() const { return peak_; }

 private:
  static constexpr double lookahead_s = 0.02;
  static constexpr double rise_fraction = 0.55, fall_fraction = 0.45;
  static constexpr double least_level = 1e-3;   // below this there is no tone at all

  // A moving average over one period of the tone, of complex values.
  struct PeriodAverage {
    std::vector<double> re, im;
    double sum_re = 0, sum_im = 0;
    size_t at = 0;
    void resize(size_t width) { re.assign(width, 0.0), im.assign(width, 0.0); }
    void push(double& value_re, double& value_im);   // the value in, the average out
  };

  double rate_hz_;
  std::function<void(double, bool)> on_edge_;
  double step_re_, step_im_;
  double rot_re_ = 1, rot_im_ = 0;
  size_t since_normalised_ = 0;
  PeriodAverage average_[2];
  std::vector<float> ahead_;   // envelope values not yet looked at for edges, a ring
  size_t ahead_at_ = 0;
  size_t ahead_count_ = 0;
  double peak_ = 0;
  bool on_ = false;
  float previous_ = 0;
  int64_t index_ = 0;   // of the next envelope value looked at
};

// ---------------------------------------------------------------- the keying

// Checks the edges of the keyed tone against the half-pixel grid and the
// half-pixels they make against the font's, for the characters in the order
// typed (char_at(n) is the n-th). The first rising and the first falling edge
// give the grid's phase for each kind (attack and release take their own
// time); every later edge must lie within tolerance of it.
class KeyingChecker {
 public:
  KeyingChecker(std::function<unsigned char(uint64_t)> char_at, double tolerance_cycles);

  void edge(double t_cycles, bool rising);

  // How far the edges of one kind lay from the first of their kind, on the grid.
  struct Spread {
    double min = 0, max = 0;
  };
  uint64_t edges() const { return edges_; }
  uint64_t edges_off_grid() const { return off_grid_; }
  const Spread& rising_spread() const { return rising_spread_; }
  const Spread& falling_spread() const { return falling_spread_; }
  uint64_t runs_compared() const { return runs_compared_; }
  uint64_t runs_wrong() const { return runs_wrong_; }
  uint64_t idle_spaces() const { return idle_spaces_; }
  uint64_t ink_half_pixels() const { return ink_; }
  uint64_t chars_reached() const { return next_char_; }   // characters whose half-pixels have been compared, or begun
  bool tone_on() const { return on_; }
  // The first few faults, as text.
  const std::vector<std::string>& faults() const { return faults_; }

 private:
  struct Run {
    uint8_t bit = 0;
    int64_t length = 0;
  };
  Run next_expected();
  void compare(uint8_t bit, int64_t length, double t_cycles);
  double deviation(double t_cycles, double phase_cycles) const;
  void fault(std::string what);

  std::function<unsigned char(uint64_t)> char_at_;
  double tolerance_cycles_;
  // The expected half-pixels, a character at a time.
  std::vector<uint8_t> pending_;
  size_t pending_at_ = 0;
  uint64_t next_char_ = 0;
  bool skipped_lead_ = false;

  bool have_rise_ = false, have_fall_ = false, on_ = false;
  double first_rise_ = 0, first_fall_ = 0;
  double release_extra_ = 0;   // how much later a falling edge comes than a rising one, past the grid
  double last_edge_ = 0;
  uint64_t edges_ = 0, off_grid_ = 0;
  Spread rising_spread_, falling_spread_;
  uint64_t runs_compared_ = 0, runs_wrong_ = 0, idle_spaces_ = 0, ink_ = 0;
  std::vector<std::string> faults_;
};

// The card's output, measured as it comes: an AudioSink that feeds the edge
// finder and, through it, the keying checker.
class KeyingMeter : public machine::AudioSink {
 public:
  KeyingMeter(double rate_hz, KeyingChecker& checker);
  double rate_hz() const override { return rate_hz_; }
  void write(const float* in, size_t frames) override;
  bool live() const override { return false; }
  int64_t frames() const { return frames_; }
  double full_level() const { return finder_.full_level(); }

 private:
  double rate_hz_;
  KeyingChecker& checker_;
  EdgeFinder finder_;
  int64_t frames_ = 0;
};

// ---------------------------------------------------------------- the run

struct TransmitOptions {
  double hours = 1;
  double sink_rate_hz = 16000;
  double open_s = 1.0;          // F10 in reception
  double quiet_s = 5.0;         // no typing this long before the close: the text and the queue run out
  double pace_margin = 1.3;     // a key every this many times the text's mean character time
  double tolerance_ms = 0.3;    // an edge's distance from the grid (from the first edge of its kind)
};

struct TransmitFigures {
  double machine_s = 0;       // the whole run
  double transmit_s = 0;      // from F10 to the Escape that closed the screen
  double host_s = 0;
  int exit_status = -1;
  std::string ended_by;
  std::vector<host_memory::Sample> memory;   // at each tenth of the transmission, and at the end
  double pace_s = 0;
  uint64_t keys_typed = 0, keys_dropped = 0;
  uint64_t chars_left = 0;            // typed characters that left the text for the encoder
  size_t text_left_at_close = 0;      // still in the text when the screen closed
  uint64_t half_pixels_sent = 0;      // taken by the keying handler
  uint64_t half_pixels_queued = 0;    // put into the queue by the encoder
  uint64_t lbcount_wraps = 0, lacount_wraps = 0;
  uint64_t edges = 0, edges_off_grid = 0;
  double rising_ms[2] = {0, 0};    // where the rising edges lay, from the first of them, on the grid
  double falling_ms[2] = {0, 0};   // and the falling ones (the release's time varies a little)
  uint64_t runs_compared = 0, runs_wrong = 0, idle_spaces = 0;
  uint64_t ink_heard = 0, ink_expected = 0;
  std::vector<std::string> glitches;
};

// The text the typist types, over and over.
const std::string& typed_text();

TransmitFigures run_transmit_soak(const TransmitOptions& options);

}  // namespace soak
