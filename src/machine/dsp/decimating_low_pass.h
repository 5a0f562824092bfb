#pragma once
// A low-pass FIR that keeps every factor-th output only: audio at a high
// rate brought down to a lower one for analysis, without what lies above the
// pass band folding into it. Kaiser-windowed sinc, 60 dB down from stop_hz;
// the outputs are computed only where they are kept.
#include <cstddef>
#include <vector>

namespace machine {

class DecimatingLowPass {
 public:
  // factor 1 passes the audio through unchanged.
  DecimatingLowPass(double rate_hz, int factor, double pass_hz, double stop_hz);

  int factor() const { return factor_; }
  size_t taps() const { return taps_.size(); }
  // Appends the outputs that n more input samples complete to out.
  void process(const float* in, size_t n, std::vector<float>& out);

 private:
  template <int Outputs>
  void dot_products(const float* x, size_t step, float* sums) const;

  int factor_ = 1;
  std::vector<float> taps_;
  std::vector<float> input_;   // the inputs not yet used up
  size_t next_ = 0;            // where the next output's window starts in input_
};

}  // namespace machine
