#pragma once
// The process's resident memory, from /proc/self/status: now (VmRSS) and the
// peak so far (VmHWM), in KiB; 0 where the system does not say.
#include <cstdint>
#include <vector>

namespace host_memory {

struct Resident {
  uint64_t now_kib = 0;
  uint64_t peak_kib = 0;
};

Resident resident();

// The resident memory at given machine times: a run takes one at each tenth
// of its length, and one at its end.
struct Sample {
  double machine_s = 0;
  Resident resident;
};
class Trace {
 public:
  // `parts` samples at equal steps from start_s to end_s (the last at end_s).
  Trace(double start_s, double end_s, int parts = 10);
  // Takes the samples that are due by now.
  void take_due(double machine_s);
  // The sample at the end of the run.
  void take_last(double machine_s);
  const std::vector<Sample>& samples() const { return samples_; }

 private:
  double start_s_, step_s_;
  int parts_;
  std::vector<Sample> samples_;
};

}  // namespace host_memory
