#pragma once
// Audio brought down by a whole factor in one stage: a linear-phase low-pass
// (kaiser_low_pass) evaluated only at the outputs kept. Output k is the
// filtered input at input sample k * factor, so the output keeps the input's
// timing; the input is silent before its first sample and, once drained,
// after its last, and there is one output for every factor inputs begun.
//
// Each output is the eight-lane dot product of lane_dot.h, to the last bit,
// whether it is made alone or among four side by side.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace machine {

class Decimator {
 public:
  Decimator(double rate_hz, int factor, double pass_hz, double stop_hz, double stop_db);

  int factor() const { return factor_; }
  size_t taps() const { return length_; }
  // Appends to out the outputs that n more inputs complete.
  void process(const float* in, size_t n, std::vector<float>& out);
  // Room for up to n more inputs after those given, for a reader to fill in
  // place of a copy; commit then takes the first n of them (n no more than
  // asked for). The room is valid until the next call.
  float* input_space(size_t n);
  void commit(size_t n, std::vector<float>& out);
  // Appends to out the outputs still owed for the inputs given so far.
  void drain(std::vector<float>& out);

 private:
  void make_outputs(std::vector<float>& out, int64_t limit);

  int factor_;
  size_t length_ = 0;          // the filter's taps
  std::vector<float> taps_;    // padded with zeros to a multiple of 8
  // The inputs given (after the silence before the first) up to held_, of
  // which those from next_ on are still needed; room for more after them.
  std::vector<float> store_;
  size_t held_ = 0;
  size_t next_ = 0;            // where the next output's window starts in store_
  int64_t inputs_ = 0;         // inputs given
  int64_t outputs_ = 0;        // outputs made
};

}  // namespace machine
