#include "machine/radio/rx_shift.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace machine {

namespace {
using Lanes = float __attribute__((vector_size(32)));
using HalfLanes = float __attribute__((vector_size(16)));

[[gnu::always_inline]] inline Lanes load8(const float* p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The sums of the products a step of eight taps makes, in eight lanes, for
// Windows windows x[j] against the same taps at once (the chains of additions
// side by side, each window summed exactly as it would be alone): lane l
// sums the products of the taps i + l, then the two halves are added lane by
// lane and their four sums pairwise, ((s0 + s1) + (s2 + s3)). n is a multiple
// of 8 and every array holds that many.
template <int Windows>
[[gnu::always_inline]] inline void dot8(const float* taps, const float* const* x, size_t n, float* out) {
  Lanes acc[Windows] = {};
  for (size_t i = 0; i < n; i += 8) {
    const Lanes t = load8(taps + i);
    for (int j = 0; j < Windows; ++j) acc[j] += t * load8(x[j] + i);
  }
  for (int j = 0; j < Windows; ++j) {
    const HalfLanes s = __builtin_shufflevector(acc[j], acc[j], 0, 1, 2, 3) +
                        __builtin_shufflevector(acc[j], acc[j], 4, 5, 6, 7);
    out[j] = (s[0] + s[1]) + (s[2] + s[3]);
  }
}

// The Hilbert FIR's output for each of n samples, the window of sample r
// starting at sample r of the block, whose even and odd samples are apart:
// the taps fall on every other sample. Built for processors with and
// without 256-bit vectors (neither fuses a multiply with an add), which give
// the same sums.
__attribute__((target_clones("avx", "default"))) void hilbert_outputs(const float* taps, size_t padded,
                                                                      const float* even, const float* odd, size_t n,
                                                                      float* out) {
  constexpr size_t together = 4;
  size_t r = 0;
  for (; r + together <= n; r += together) {
    const float* windows[together] = {even + r / 2, odd + r / 2, even + r / 2 + 1, odd + r / 2 + 1};
    dot8<together>(taps, windows, padded, out + r);
  }
  for (; r < n; ++r) {
    const float* window = (r & 1 ? odd : even) + r / 2;
    dot8<1>(taps, &window, padded, out + r);
  }
}
}  // namespace

RxShift::RxShift(std::unique_ptr<AudioSource> input, double shift_hz) : AudioSourceStage(std::move(input)) {
  const double rate = source().rate_hz() > 0 ? source().rate_hz() : 8000.0;
  fir_ = design_hilbert_fir(rate);
  taps_ = fir_.odd_taps;
  taps_.resize((taps_.size() + 7) / 8 * 8, 0.0f);
  block_.assign(2 * static_cast<size_t>(fir_.half_length), 0.0f);   // silence before the first sample
  flush_left_ = lead_left_ = fir_.half_length;
  set_shift_hz(shift_hz);
}

void RxShift::set_shift_hz(double shift_hz) {
  shift_hz_ = std::clamp(shift_hz, -max_shift_hz, max_shift_hz);
  const double rate = source().rate_hz() > 0 ? source().rate_hz() : 8000.0;
  const double step = 2.0 * std::numbers::pi * shift_hz_ / rate;
  step_re_ = std::cos(step);
  step_im_ = std::sin(step);
}

size_t RxShift::read(float* out, size_t max_frames) {
  for (;;) {
    size_t got = source().read(out, max_frames);
    if (passing_live()) {
      keep_history(out, got);
      lead_left_ = 0;   // the start's silence is behind
      return got;
    }
    if (got == 0 && !source().live() && source().ended() && flush_left_ > 0) {
      // The last M samples are still in the filter: push them out with silence.
      got = std::min(max_frames, static_cast<size_t>(flush_left_));
      std::fill_n(out, got, 0.0f);
      flush_left_ -= static_cast<int>(got);
    }
    if (got == 0) return 0;
    shift_block(out, got);
    if (lead_left_ == 0) return got;
    // The filter's first M outputs come from the silence before the audio.
    const size_t drop = std::min(got, static_cast<size_t>(lead_left_));
    std::copy(out + drop, out + got, out);
    lead_left_ -= static_cast<int>(drop);
    if (got > drop) return got - drop;
  }
}

// The last 2M inputs, as shift_block leaves them, so that a shift set later
// starts from the audio that came.
void RxShift::keep_history(const float* samples, size_t n) {
  const size_t history = 2 * static_cast<size_t>(fir_.half_length);
  if (n >= history) {
    std::copy(samples + (n - history), samples + n, block_.begin());
    return;
  }
  std::copy(block_.begin() + static_cast<ptrdiff_t>(n), block_.end(), block_.begin());
  std::copy(samples, samples + n, block_.end() - static_cast<ptrdiff_t>(n));
}

// The new samples after the last 2M inputs, which are kept for the next block.
void RxShift::shift_block(float* samples, size_t n) {
  const size_t m = static_cast<size_t>(fir_.half_length);
  const size_t history = 2 * m;
  block_.resize(history + n);
  std::copy_n(samples, n, block_.begin() + static_cast<ptrdiff_t>(history));
  if (unturned()) {
    // cos(phase) 1 and sin(phase) 0 at every sample: each output is its centre.
    std::copy_n(block_.begin() + static_cast<ptrdiff_t>(m), n, samples);
  } else {
    turn_block(samples, n);
  }
  std::copy(block_.end() - static_cast<ptrdiff_t>(history), block_.end(), block_.begin());
  block_.resize(history);
}

// For each new sample n, with the centre c = n - M:
//   analytic z = x[c] + i * sum over odd k of h_k x[c - k]
//   out = Re(z * e^(-i phase)) = x[c] cos(phase) + hilbert[c] sin(phase)
// The samples at odd distances from c are every other one: taken from the
// even or the odd half of the block, they are contiguous.
void RxShift::turn_block(float* samples, size_t n) {
  const size_t m = static_cast<size_t>(fir_.half_length);
  const size_t padded = taps_.size();
  for (int p = 0; p < 2; ++p) {
    std::vector<float>& half = phase_[p];
    half.assign((block_.size() + 1) / 2 + padded, 0.0f);   // room to read past the end
    for (size_t i = static_cast<size_t>(p), k = 0; i < block_.size(); i += 2, ++k) half[k] = block_[i];
  }
  // The Hilbert outputs, then the oscillator through them.
  hilbert_.resize(n);
  hilbert_outputs(taps_.data(), padded, phase_[0].data(), phase_[1].data(), n, hilbert_.data());
  double re = osc_re_, im = osc_im_;
  for (size_t r = 0; r < n; ++r) {
    const float centre = block_[r + m];
    samples[r] = static_cast<float>(centre * re + hilbert_[r] * im);
    const double next_re = re * step_re_ - im * step_im_;
    im = im * step_re_ + re * step_im_;
    re = next_re;
  }
  // Rounding would let the oscillator's amplitude wander: put it back on the unit circle.
  const double norm = 1.0 / std::sqrt(re * re + im * im);
  osc_re_ = re * norm;
  osc_im_ = im * norm;
}

}  // namespace machine
