#pragma once
// A stage the card's working-rate input samples pass through on their way
// into the input stream: each sample once, in order, a block at a time.
#include <cstddef>

namespace machine {

class SampleStage {
 public:
  virtual ~SampleStage() = default;
  // Processes n samples from in into out.
  virtual void process(const float* in, float* out, size_t n) = 0;
};

}  // namespace machine
