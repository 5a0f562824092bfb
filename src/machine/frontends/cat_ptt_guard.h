#pragma once
// Keeps a run that dies from leaving a radio keyed by CAT. A run that ends
// without its destructors (SIGKILL, a crash) leaves a radio keyed by a CAT
// command keyed: nothing in the radio or in rigctld unkeys it.
//
// The guard is a small process forked at start, before the radio library
// or any thread of the run is started. It holds the read end of a pipe
// whose write end only this process holds, and nothing else of the run. The
// run tells it of each keying before it sends it and of each unkeying once
// it is done; a clean end says so and the guard ends. If the pipe closes
// without that while the radio may be keyed, the run has died, and the
// guard opens the radio afresh and unkeys it, trying for a few seconds. It
// ignores the terminal's signals and leaves the session, as the serial
// line's guard does (modem_line_guard.h).
#include <sys/types.h>

#include <memory>
#include <string>

#include "machine/radio/rig_address.h"

namespace machine {

class CatPttGuard {
 public:
  // nullptr and a one-line reason in error when the pipe or the process cannot be made.
  static std::unique_ptr<CatPttGuard> start(const RigAddress& address, std::string& error);
  // Tells the guard that the run ends with the radio unkeyed (when it was
  // last told so), and waits for it to end.
  ~CatPttGuard();
  CatPttGuard(const CatPttGuard&) = delete;
  CatPttGuard& operator=(const CatPttGuard&) = delete;

  // Before a keying (true), after an unkeying (false).
  void keying(bool on);
  pid_t pid() const { return pid_; }

 private:
  CatPttGuard(pid_t pid, int pipe_fd) : pid_(pid), pipe_fd_(pipe_fd) {}

  pid_t pid_ = -1;
  int pipe_fd_ = -1;   // the write end
  bool keyed_ = false;
};

}  // namespace machine
