#include "machine/frontends/cat_ptt_guard.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <thread>

#include "machine/frontends/hamlib_radio.h"

namespace machine {

namespace {

constexpr char keyed_byte = 'K';
constexpr char unkeyed_byte = 'U';
constexpr char released_byte = 'R';   // a clean end: leave the radio alone
constexpr auto unkey_for = std::chrono::seconds(4);
constexpr auto between_tries = std::chrono::milliseconds(100);

void write_byte(int fd, char byte) {
  ssize_t n = 0;
  do n = write(fd, &byte, 1);
  while (n < 0 && errno == EINTR);
}

// The run has died with the radio perhaps keyed: a connection of the
// guard's own, and push-to-talk off, until the radio takes it.
void unkey(const RigAddress& address) {
  show_hamlib_messages(false);
  const auto give_up = std::chrono::steady_clock::now() + unkey_for;
  do {
    std::string error;
    if (auto radio = HamlibRadio::open(address, false, error); radio && radio->set_ptt(false, error)) return;
    std::this_thread::sleep_for(between_tries);
  } while (std::chrono::steady_clock::now() < give_up);
}

// The guard's whole life, in the forked child of a process with one thread.
[[noreturn]] void guard(const RigAddress& address, int pipe_fd) {
  setsid();
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE}) sigaction(sig, &ignore, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // Nothing of the run but the pipe: its outputs, its standard streams (a
  // caller waiting for their end) and its devices are not kept open here.
  const int null_fd = ::open("/dev/null", O_RDWR);
  for (int std_fd = 0; std_fd <= 2; ++std_fd)
    if (null_fd >= 0 && std_fd != pipe_fd) dup2(null_fd, std_fd);
  if (pipe_fd > 3) close_range(3, static_cast<unsigned>(pipe_fd - 1), 0);
  close_range(static_cast<unsigned>(pipe_fd + 1), UINT_MAX, 0);   // the write end too

  bool keyed = false;
  for (;;) {
    char byte = 0;
    const ssize_t n = read(pipe_fd, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n != 1) break;   // the run is gone
    if (byte == released_byte) _exit(0);
    keyed = byte == keyed_byte;
  }
  if (keyed) unkey(address);
  _exit(0);
}

}  // namespace

std::unique_ptr<CatPttGuard> CatPttGuard::start(const RigAddress& address, std::string& error) {
  int pipe_fds[2] = {-1, -1};
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
    error = std::string("cannot make the pipe for the radio's guard: ") + std::strerror(errno);
    return nullptr;
  }
  const pid_t pid = fork();
  if (pid == 0) guard(address, pipe_fds[0]);
  const int fork_errno = errno;
  close(pipe_fds[0]);
  if (pid < 0) {
    close(pipe_fds[1]);
    error = std::string("cannot start the radio's guard: ") + std::strerror(fork_errno);
    return nullptr;
  }
  return std::unique_ptr<CatPttGuard>(new CatPttGuard(pid, pipe_fds[1]));
}

void CatPttGuard::keying(bool on) {
  if (on == keyed_) return;
  keyed_ = on;
  write_byte(pipe_fd_, on ? keyed_byte : unkeyed_byte);
}

CatPttGuard::~CatPttGuard() {
  // Still keyed as far as the guard knows (the last unkeying failed): it
  // tries again on its own as the pipe closes, for a few seconds, without
  // holding up the end of the run.
  if (keyed_) {
    close(pipe_fd_);
    return;
  }
  write_byte(pipe_fd_, released_byte);
  close(pipe_fd_);
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace machine
