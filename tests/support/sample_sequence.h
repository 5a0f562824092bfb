#pragma once
// A scripted card input for tests.
#include <cstdint>
#include <utility>
#include <vector>

#include "machine/devices/soundblaster/sb16.h"

namespace test_support {

// A card input that hands out a given sequence of 8-bit samples, one per DSP
// conversion, and notes the machine time of each conversion.
class SequenceInput : public machine::CardInputSignal {
 public:
  explicit SequenceInput(std::vector<int> bytes) : bytes_(std::move(bytes)) {}
  float adc_input_at(int64_t t_cycles) override {
    times.push_back(t_cycles);
    const int byte = next_ < bytes_.size() ? bytes_[next_] : 128;
    ++next_;
    return static_cast<float>(byte - 128);
  }
  bool consumed_by(int64_t) override { return false; }
  std::vector<int64_t> times;

 private:
  std::vector<int> bytes_;
  size_t next_ = 0;
};

}  // namespace test_support
