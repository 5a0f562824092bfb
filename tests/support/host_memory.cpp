/*
 * Reads the process's memory figures from the kernel's status text and collects them in a Trace as
 * machine time advances.
 */
#include "host_memory.h"

#include <cstdio>
#include <cstring>

namespace host_memory {

Resident resident() {
  Resident r;
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return r;
  char line[256];
  while (std::fgets(line, sizeof line, f)) {
    unsigned long long kib = 0;
    if (std::sscanf(line, "VmRSS: %llu kB", &kib) == 1) r.now_kib = kib;
    if (std::sscanf(line, "VmHWM: %llu kB", &kib) == 1) r.peak_kib = kib;
  }
  std::fclose(f);
  return r;
}

Trace::Trace(double start_s, double end_s, int parts)
    : start_s_(start_s), step_s_((end_s - start_s) / parts), parts_(parts) {}

// From 0 to 100 s in 10 parts, samples fall due at 10, 20 and so on to 90. A first call at 35 adds
// three, all stamped 35.
void Trace::take_due(double machine_s) {
  // The last of the parts is the end, taken by take_last.
  while (static_cast<int>(samples_.size()) < parts_ - 1 &&
         machine_s >= start_s_ + step_s_ * static_cast<double>(samples_.size() + 1))
    samples_.push_back({machine_s, resident()});
}

void Trace::take_last(double machine_s) { samples_.push_back({machine_s, resident()}); }

}  // namespace host_memory
