#pragma once
// A streaming linear-phase FIR filter (symmetric taps, odd in number): each
// output sample is the dot product of the taps with the latest inputs, the
// symmetry folded in (the inputs at equal distances either side of the
// middle share a multiply). While the input has been exactly zero for the
// whole length of the filter, the output is zero without the sums (the card
// is silent most of a run).
#include <cstddef>
#include <vector>

namespace machine {

class FirFilter {
 public:
  // taps: symmetric and odd in number.
  explicit FirFilter(const std::vector<float>& taps);

  size_t length() const { return taps_.size(); }
  // The delay: (length - 1) / 2 samples.
  size_t delay_frames() const { return pairs_; }
  // in and out may be the same buffer.
  void process(const float* in, float* out, size_t frames);

 private:
  static constexpr size_t block_frames = 1024;

  std::vector<float> taps_;     // padded with zeros at both ends to a multiple of 16 pairs
  size_t pairs_ = 0;            // the taps before the middle one
  std::vector<float> window_;   // length - 1 samples of history (oldest first), then a block of input
  size_t zero_run_ = 0;         // inputs in a row that were exactly zero
};

}  // namespace machine
