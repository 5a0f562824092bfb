#pragma once
// A streaming FIR filter: each output sample is the dot product of the taps
// with the latest inputs. While the input has been exactly zero for the
// whole length of the filter, the output is zero without the sums (the card
// is silent most of a run).
#include <cstddef>
#include <vector>

namespace machine {

class FirFilter {
 public:
  explicit FirFilter(const std::vector<float>& taps);

  size_t length() const { return length_; }
  // The delay of a symmetric filter: (length - 1) / 2 samples.
  size_t delay_frames() const { return (length_ - 1) / 2; }
  // in and out may be the same buffer.
  void process(const float* in, float* out, size_t frames);

 private:
  static constexpr size_t block_frames = 1024;

  size_t length_ = 0;
  size_t padded_ = 0;                 // the taps padded with zeros to a multiple of 8
  std::vector<float> reversed_taps_;  // newest input first in memory order: oldest tap first
  std::vector<float> window_;         // padded_ - 1 samples of history, then a block of input
  size_t zero_run_ = 0;               // inputs in a row that were exactly zero
};

}  // namespace machine
