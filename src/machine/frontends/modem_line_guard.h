#pragma once
// Keeps a killed run from leaving a transmitter keyed. A run that ends
// without its destructors (SIGKILL, a crash, a second signal) leaves a tty's
// RTS and DTR as they were: the kernel drops them at the device's last close
// only with HUPCL, and not at all when another process still holds the
// device open or when the port is the system console.
//
// The guard is a small process forked at start. It holds the tty and the
// read end of a pipe whose write end only this process holds; it reads the
// pipe and nothing else. A clean end writes one byte first and the guard
// leaves the lines alone; if the pipe closes without it, this process has
// died, and the guard drops RTS and DTR before it exits. It ignores the
// terminal's signals and leaves the session, so that a Ctrl-C or a signal to
// the process group does not end it before it has done its work.
#include <sys/types.h>

#include <memory>
#include <string>

namespace machine {

class ModemLineGuard {
 public:
  // Starts the guard over the open tty. nullptr and a one-line reason in
  // error when the pipe or the process cannot be made.
  static std::unique_ptr<ModemLineGuard> start(int tty_fd, std::string& error);
  // Tells the guard that the lines have been dropped, and waits for it to end.
  ~ModemLineGuard();
  ModemLineGuard(const ModemLineGuard&) = delete;
  ModemLineGuard& operator=(const ModemLineGuard&) = delete;

  pid_t pid() const { return pid_; }

 private:
  ModemLineGuard(pid_t pid, int pipe_fd) : pid_(pid), pipe_fd_(pipe_fd) {}

  pid_t pid_ = -1;
  int pipe_fd_ = -1;   // the write end
};

}  // namespace machine
