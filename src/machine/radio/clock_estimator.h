#pragma once
// Estimates, from the converted input itself, how fast the Hell signal in the
// card's input runs against the DSP's own sampling: the clock error, in ppm,
// that a trim of the source clock corrects (see source_clock.h).
//
// The DSP converts at nearly even intervals; a Hell half-pixel is ten of
// them. The estimator measures the keyed tone's power envelope at each
// conversion, placed at its instant in the source's own time (so the measure
// does not depend on the trim in force). Every keying edge falls on the
// half-pixel grid, so the edges' strength (the squared change of the envelope
// across half a half-pixel) has a spectral line at the half-pixel rate,
// whatever the text. A signal whose clock runs e fast against the sampling
// has that line e above its nominal rate, its phase drifting in proportion.
//
// The line is taken in quarter-second blocks, over a sliding window of a
// minute. The estimate is the e at which the blocks add up most coherently:
// turned back by the drift at e, the squared magnitude of their sum against
// the sum of their squared magnitudes (z: about 1 for noise, the number of
// blocks for a clean line). It is first found by a search over the whole
// range, and given only when z stands so far above what noise reaches in
// such a search that noise alone would hardly ever get there; from then on it
// is followed over the whole window by Newton steps. The last few seconds
// are checked against it now and then: when they hold a line of their own
// that the estimate does not fit (another station, another clock), the
// search starts again on the newest of them.
#include <complex>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "machine/core/conversion_observer.h"
#include "machine/radio/hell_signal.h"

namespace machine {

class ClockEstimator : public ConversionObserver {
 public:
  // rate_hz: the working rate the positions given to add() count in.
  explicit ClockEstimator(int rate_hz);

  // One conversion: its machine time, its position in the working stream
  // (1/pit_input_hz of a working sample) and the converted value. Returns
  // true when it brought a new estimate.
  bool add(int64_t t_cycles, int64_t position, float value) override;

  // The latest estimate, once there is one.
  std::optional<double> ppm() const override { return estimate_; }

  static constexpr double max_ppm = 3000.0;   // the range searched
  static constexpr double window_s = 60.0;    // the estimate's window
  static constexpr double recent_s = 8.0;     // what a search looks at
  static constexpr double first_after_s = 2.0;   // the least a search needs

 private:
  static constexpr int conversions_per_half_pixel = hell::conversions_per_half_pixel;
  static constexpr int conversions_per_block = hell::conversions_per_s / 4;   // a quarter of a second
  static constexpr double block_s = 0.25;

  struct Block {
    double mid_s = 0.0;                  // its middle, in source seconds from the origin
    std::complex<double> line = 0.0;     // the half-pixel line, at its nominal rate
  };
  using Blocks = std::deque<Block>;

  void learn_interval(int64_t interval_cycles);
  void restart();
  void take(int64_t position, float value);
  void close_block();
  void update();
  // Searches the range on the blocks from `first` on: the clock error at
  // the peak and the peak's significance.
  std::pair<double, double> search(size_t first) const;
  // The significance z of the blocks from `first` on at clock error e: the
  // squared magnitude of their sum, turned back by the drift at e, against
  // the sum of their squared magnitudes.
  double significance_at(double e, size_t first) const;
  bool significant(double z, size_t first) const;
  // Newton steps towards the peak of the whole window, from e.
  double follow(double e) const;
  double span_s(size_t first) const;
  size_t first_recent() const;

  int64_t rate_hz_ = 0;
  // The DSP's conversion interval, from the median of a batch of intervals.
  int64_t last_cycles_ = -1;
  std::vector<int64_t> intervals_;
  double interval_cycles_ = 0.0;   // 0 until known
  double line_hz_ = 0.0;           // the nominal half-pixel rate it gives

  // Source seconds count from the first conversion taken.
  bool have_origin_ = false;
  int64_t origin_position_ = 0;
  double seconds_per_position_ = 0.0;

  // The tone's and the line's phasors at the last conversion, turned on by
  // the step from one conversion to the next (kept for the usual step).
  struct Step {
    int64_t positions = -1;
    std::complex<double> tone = 1.0, line = 1.0;   // the turns it gives
  };
  int64_t last_position_ = 0;
  Step steps_[2];
  std::complex<double> tone_phasor_ = 1.0, line_phasor_ = 1.0;

  // The envelope: the value mixed down from the tone and low-passed over
  // the last `envelope_taps` conversions (each held twice, so that they lie
  // in order from mixed_at_ on), and its last few powers.
  static constexpr int envelope_taps = 23;
  static constexpr int edge_lag = 5;
  double envelope_weights_[envelope_taps] = {};
  std::complex<double> mixed_[2 * envelope_taps] = {};
  int mixed_at_ = 0;
  double power_[edge_lag] = {};
  int power_at_ = 0;

  Block block_;
  int block_count_ = 0;
  double block_first_s_ = 0.0;
  Blocks window_;
  int blocks_since_check_ = 0;
  int blocks_since_follow_ = 0;

  std::optional<double> estimate_;   // ppm
};

// The factory a card's input takes for an automatic trim.
ConversionObserverFactory clock_estimator_factory();

}  // namespace machine
