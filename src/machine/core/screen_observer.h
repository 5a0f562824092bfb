#pragma once
// What looks at the screen from outside: a window, a snapshot, a recorder.
#include <cstdint>

namespace machine {

class DisplayAdapter;

class ScreenObserver {
 public:
  virtual ~ScreenObserver() = default;
  // At the pacing points: a chance to show what changed.
  virtual void frame(const DisplayAdapter& display, int64_t now_cycles) = 0;
  // Once, when the run has ended.
  virtual void run_ended(const DisplayAdapter& display, int64_t now_cycles) {}
};

}  // namespace machine
