#include "machine/radio/clock_estimator.h"

#include "machine/dsp/kaiser_window.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "machine/core/clock.h"

namespace machine {

namespace {

constexpr double two_pi = 2.0 * std::numbers::pi;
constexpr double tone_hz = hell::tone_hz;
constexpr size_t interval_batch = 255;

// e^(-2 pi i cycles), the fraction of the cycle taken first to keep precision.
std::complex<double> turn(double cycles) {
  const double a = -two_pi * (cycles - std::floor(cycles));
  return {std::cos(a), std::sin(a)};
}

}  // namespace

ClockEstimator::ClockEstimator(int rate_hz) : rate_hz_(rate_hz) {
  intervals_.reserve(interval_batch);
  // The envelope's low-pass, a Kaiser-windowed sinc at 2450 conversions a
  // second: flat to about 300 Hz (the keying's edges, with the tone up to
  // 60 Hz off), 50 dB down from about 630 Hz, where the mixing's image of
  // the tone lies (2450 - 2 x 850 = 750 Hz). A plain short average lets
  // enough of it through that its harmonics in the edge strength can come
  // near the half-pixel rate.
  constexpr double cutoff = 470.0 / hell::conversions_per_s;   // cycles per conversion
  constexpr double beta = 4.55;               // 50 dB
  constexpr int half = envelope_taps / 2;
  double total = 0.0;
  for (int k = 0; k < envelope_taps; ++k) {
    const double d = k - half, r = d / (half + 1);
    const double sinc = d == 0 ? 1.0 : std::sin(two_pi * cutoff * d) / (two_pi * cutoff * d);
    total += envelope_weights_[k] = sinc * kaiser_window(r, beta);
  }
  for (double& w : envelope_weights_) w /= total;
  seconds_per_position_ = 1.0 / (static_cast<double>(pit_input_hz) * static_cast<double>(rate_hz_));
}

bool ClockEstimator::add(int64_t t_cycles, int64_t position, float value) {
  const int64_t interval = last_cycles_ >= 0 ? t_cycles - last_cycles_ : 0;
  last_cycles_ = t_cycles;
  if (interval > 0) learn_interval(interval);
  if (interval_cycles_ == 0.0) return false;
  const std::optional<double> before = estimate_;
  take(position, value);
  return estimate_ != before;
}

// The conversion interval is the median of each batch of intervals (the
// timer's period: an interrupt that comes a little late makes one interval
// longer and the next shorter). When it changes by more than the jitter of
// delivery (the program set another rate), what was measured no longer holds.
void ClockEstimator::learn_interval(int64_t interval_cycles) {
  intervals_.push_back(interval_cycles);
  if (intervals_.size() < interval_batch) return;
  std::nth_element(intervals_.begin(), intervals_.begin() + interval_batch / 2, intervals_.end());
  const double median = static_cast<double>(intervals_[interval_batch / 2]);
  intervals_.clear();
  if (std::fabs(median - interval_cycles_) <= 0.01 * interval_cycles_) return;
  interval_cycles_ = median;
  line_hz_ = static_cast<double>(pit_input_hz) / (conversions_per_half_pixel * median);
  restart();
  estimate_.reset();
}

void ClockEstimator::restart() {
  have_origin_ = false;
  steps_[0] = steps_[1] = Step{};
  for (auto& m : mixed_) m = 0.0;
  for (auto& p : power_) p = 0.0;
  block_ = Block{};
  block_count_ = 0;
  window_.clear();
  blocks_since_check_ = 0;
  blocks_since_follow_ = 0;
}

void ClockEstimator::take(int64_t position, float value) {
  if (!have_origin_) {
    have_origin_ = true;
    origin_position_ = position;
  }
  const double source_s = static_cast<double>(position - origin_position_) * seconds_per_position_;
  // The phasors, exact at the start of each block and turned on from there.
  if (block_count_ == 0) {
    tone_phasor_ = turn(tone_hz * source_s);
    line_phasor_ = turn(line_hz_ * source_s);
  } else {
    // A trimmed clock's steps take two neighbouring values: both are kept.
    const int64_t step = position - last_position_;
    Step* turns = &steps_[0];
    if (step != turns->positions) {
      turns = &steps_[1];
      if (step != turns->positions) {
        steps_[1] = steps_[0];
        turns = &steps_[0];
        const double step_s = static_cast<double>(step) * seconds_per_position_;
        *turns = Step{step, turn(tone_hz * step_s), turn(line_hz_ * step_s)};
      }
    }
    tone_phasor_ *= turns->tone;
    line_phasor_ *= turns->line;
  }
  last_position_ = position;

  // The envelope: the tone mixed down to 0 Hz and low-passed (passing the
  // keying and a mistuned tone, stopping the mixing's image), then its power.
  mixed_[mixed_at_] = mixed_[mixed_at_ + envelope_taps] = static_cast<double>(value) * tone_phasor_;
  mixed_at_ = (mixed_at_ + 1) % envelope_taps;
  std::complex<double> sum = 0.0;
  for (int k = 0; k < envelope_taps; ++k) sum += envelope_weights_[k] * mixed_[mixed_at_ + k];
  const double power = std::norm(sum);
  const double change = power - power_[power_at_];
  power_[power_at_] = power;
  power_at_ = (power_at_ + 1) % edge_lag;

  if (block_count_ == 0) block_first_s_ = source_s;
  block_.line += change * change * line_phasor_;
  if (++block_count_ == conversions_per_block) {
    block_.mid_s = 0.5 * (block_first_s_ + source_s);
    close_block();
  }
}

void ClockEstimator::close_block() {
  window_.push_back(block_);
  block_ = Block{};
  block_count_ = 0;
  while (window_.back().mid_s - window_.front().mid_s > window_s) window_.pop_front();
  update();
}

size_t ClockEstimator::first_recent() const {
  size_t first = window_.size();
  while (first > 0 && window_.back().mid_s - window_[first - 1].mid_s < recent_s) --first;
  return first;
}

double ClockEstimator::span_s(size_t first) const {
  return window_.back().mid_s - window_[first].mid_s + block_s;
}

// Noise alone gives blocks of random phase, and then z at any one clock
// error is exponentially distributed with mean 1; over a search of M peak
// widths the largest is about ln M, and exceeds ln M + margin with a chance
// of about e^-margin. A clean signal gives z near the number of blocks.
bool ClockEstimator::significant(double z, size_t first) const {
  constexpr double margin = 10.0;   // a chance of 5e-5 for each search of noise
  const double peak_widths = std::max(1.0, 2.0 * max_ppm * 1e-6 * line_hz_ * span_s(first));
  return z > std::log(peak_widths) + margin;
}

double ClockEstimator::significance_at(double e, size_t first) const {
  std::complex<double> sum = 0.0;
  double energy = 0.0;
  const double drift_hz = line_hz_ * e;
  for (size_t b = first; b < window_.size(); ++b) {
    sum += window_[b].line * turn(drift_hz * window_[b].mid_s);
    energy += std::norm(window_[b].line);
  }
  return energy > 0.0 ? std::norm(sum) / energy : 0.0;
}

std::pair<double, double> ClockEstimator::search(size_t first) const {
  // The peak is about 1 / (f span) wide; trials a quarter of that apart
  // cannot miss it. Each block's turn is carried from one trial to the next
  // by its own step.
  const double step = 0.25 / (line_hz_ * span_s(first));
  const double range = max_ppm * 1e-6;
  const size_t n = window_.size() - first;
  std::vector<std::complex<double>> turned(n), steps(n);
  double energy = 0.0;
  for (size_t b = 0; b < n; ++b) {
    const Block& blk = window_[first + b];
    turned[b] = blk.line * turn(line_hz_ * -range * blk.mid_s);
    steps[b] = turn(line_hz_ * step * blk.mid_s);
    energy += std::norm(blk.line);
  }
  if (energy == 0.0) return {0.0, 0.0};
  double best_e = 0.0, best = -1.0;
  const int trials = static_cast<int>(2.0 * range / step) + 1;
  for (int k = 0; k < trials; ++k) {
    std::complex<double> sum = 0.0;
    for (size_t b = 0; b < n; ++b) {
      sum += turned[b];
      turned[b] *= steps[b];
    }
    if (const double z = std::norm(sum); z > best) {
      best = z;
      best_e = -range + k * step;
    }
  }
  return {best_e, best / energy};
}

// Newton's method on F(d) = |S(d)|^2, S(d) = sum of D_b e^(-i w_b d), where
// D_b are the blocks turned back by the drift at e and w_b = 2 pi f (t_b -
// mean t): F' = 2 Re(S* S'), F'' = 2 (|S'|^2 + Re(S* S'')). A step is kept
// within a quarter of the peak's width, so that it never leaves the peak.
double ClockEstimator::follow(double e) const {
  if (window_.empty()) return e;
  double mean_s = 0.0;
  for (const Block& b : window_) mean_s += b.mid_s;
  mean_s /= static_cast<double>(window_.size());
  const double span_s = window_.back().mid_s - window_.front().mid_s + 0.25;
  const double max_step = 0.25 / (line_hz_ * span_s);
  for (int iteration = 0; iteration < 3; ++iteration) {
    std::complex<double> s0 = 0.0, s1 = 0.0, s2 = 0.0;
    const double drift_hz = line_hz_ * e;
    for (const Block& b : window_) {
      const std::complex<double> d = b.line * turn(drift_hz * b.mid_s);
      const double w = two_pi * line_hz_ * (b.mid_s - mean_s);
      s0 += d;
      s1 += std::complex<double>(0.0, -w) * d;
      s2 += -w * w * d;
    }
    const double f1 = 2.0 * std::real(std::conj(s0) * s1);
    const double f2 = 2.0 * (std::norm(s1) + std::real(std::conj(s0) * s2));
    if (!(f2 < 0.0)) break;   // not at a peak: stay
    const double d = std::clamp(-f1 / f2, -max_step, max_step);
    e += d;
    if (std::fabs(d) < 1e-10) break;
  }
  return std::clamp(e, -max_ppm * 1e-6, max_ppm * 1e-6);
}

void ClockEstimator::update() {
  constexpr int search_every_blocks = 4;
  if (!estimate_) {
    // At every block while the window is short (a search costs little
    // then), every second after.
    if ((++blocks_since_check_ < search_every_blocks && window_.size() > 32) || span_s(0) < first_after_s) return;
    blocks_since_check_ = 0;
    const auto [e, z] = search(0);
    if (significant(z, 0)) estimate_ = follow(e) * 1e6;
    return;
  }
  // Every few seconds: do the last seconds still agree with the estimate?
  constexpr int check_every_blocks = 16;
  const size_t recent = first_recent();
  if (++blocks_since_check_ >= check_every_blocks && span_s(recent) >= first_after_s) {
    blocks_since_check_ = 0;
    const auto [e, z] = search(recent);
    if (significant(z, recent) && significance_at(*estimate_ * 1e-6, recent) < 0.25 * z) {
      // The change came somewhere in the last seconds: start again from the
      // newest blocks, the fewest a search needs.
      size_t newest = window_.size();
      while (newest > 0 && span_s(newest - 1) <= first_after_s) --newest;
      window_.erase(window_.begin(), window_.begin() + static_cast<std::ptrdiff_t>(newest));
      estimate_ = follow(search(0).first) * 1e6;
      return;
    }
  }
  // Followed at every block while the window is short, then every second.
  constexpr int follow_every_blocks = 4;
  if (window_.size() < 32 || ++blocks_since_follow_ >= follow_every_blocks) {
    blocks_since_follow_ = 0;
    estimate_ = follow(*estimate_ * 1e-6) * 1e6;
  }
}

ConversionObserverFactory clock_estimator_factory() {
  return [](int rate_hz) { return std::make_unique<ClockEstimator>(rate_hz); };
}

}  // namespace machine
