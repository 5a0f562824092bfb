#pragma once
// Runs a command with its standard output and error on a pseudo-terminal (as
// in an operator's terminal window) and returns everything written there.
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace pty_run {

struct Outcome {
  int status = -1;
  std::string output;   // stdout and stderr together, as the terminal got them
};

// cmd runs under /bin/sh with stdin from /dev/null.
inline Outcome run(const std::string& cmd) {
  Outcome o;
  int master = -1;
  struct winsize size {};
  size.ws_row = 25;
  size.ws_col = 80;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) return o;
  if (pid == 0) {
    const std::string with_input = cmd + " </dev/null";
    execl("/bin/sh", "sh", "-c", with_input.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  char buf[4096];
  for (;;) {
    const ssize_t n = read(master, buf, sizeof buf);
    if (n > 0) o.output.append(buf, static_cast<size_t>(n));
    else if (n < 0 && errno == EINTR) continue;
    else break;   // EIO once the child side is closed
  }
  close(master);
  int raw = 0;
  while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
  }
  o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return o;
}

}  // namespace pty_run
