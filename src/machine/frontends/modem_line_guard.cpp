#include "machine/frontends/modem_line_guard.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <iterator>

namespace machine {

namespace {

constexpr char released = 'R';   // the lines have been dropped: leave them

// The guard's whole life, in the forked child: only async-signal-safe calls.
[[noreturn]] void guard(int tty_fd, int pipe_fd) {
  setsid();
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE})
    sigaction(sig, &ignore, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  // Nothing of the run but the tty and the pipe: its outputs, its standard
  // streams (a caller waiting for their end) and its other devices are not
  // kept open by the guard.
  const int null_fd = open("/dev/null", O_RDWR);
  if (null_fd >= 0) {
    for (int std_fd = 0; std_fd <= 2; ++std_fd)
      if (std_fd != tty_fd && std_fd != pipe_fd) dup2(null_fd, std_fd);
  }
  int keep[] = {0, 1, 2, tty_fd, pipe_fd};
  std::sort(std::begin(keep), std::end(keep));
  for (size_t k = 0; k + 1 < std::size(keep); ++k)
    if (keep[k + 1] > keep[k] + 1)
      close_range(static_cast<unsigned>(keep[k] + 1), static_cast<unsigned>(keep[k + 1] - 1), 0);
  close_range(static_cast<unsigned>(keep[std::size(keep) - 1] + 1), UINT_MAX, 0);

  char byte = 0;
  ssize_t n = 0;
  do n = read(pipe_fd, &byte, 1);
  while (n < 0 && errno == EINTR);
  if (n != 1 || byte != released) {
    int lines = TIOCM_RTS | TIOCM_DTR;
    while (ioctl(tty_fd, TIOCMBIC, &lines) < 0 && errno == EINTR) {
    }
  }
  _exit(0);
}

}  // namespace

std::unique_ptr<ModemLineGuard> ModemLineGuard::start(int tty_fd, std::string& error) {
  int pipe_fds[2] = {-1, -1};
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
    error = std::string("cannot make the pipe for the serial line's guard: ") + std::strerror(errno);
    return nullptr;
  }
  const pid_t pid = fork();
  if (pid == 0) guard(tty_fd, pipe_fds[0]);
  const int fork_errno = errno;
  close(pipe_fds[0]);
  if (pid < 0) {
    close(pipe_fds[1]);
    error = std::string("cannot start the serial line's guard: ") + std::strerror(fork_errno);
    return nullptr;
  }
  return std::unique_ptr<ModemLineGuard>(new ModemLineGuard(pid, pipe_fds[1]));
}

ModemLineGuard::~ModemLineGuard() {
  ssize_t n = 0;
  do n = write(pipe_fd_, &released, 1);
  while (n < 0 && errno == EINTR);
  close(pipe_fd_);
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace machine
