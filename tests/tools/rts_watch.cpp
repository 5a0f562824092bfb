// feldhell_rts_watch: watches a real serial device's modem-control outputs
// from outside the program, for tests/smoke/smoke_serial_ptt.sh.
//   feldhell_rts_watch DEVICE
// Opens the device, waits for an exclusive flock on it (other runs of the
// serial tests wait for each other the same way), drops RTS and DTR, and
// prints "ready". From then on it polls TIOCMGET every 2 ms and prints one
// line for each change, "SECONDS rts 0|1 dtr 0|1", in seconds since "ready".
// On SIGUSR1 it prints "SECONDS mark" (a script marks when it starts a run);
// on SIGTERM or SIGINT it prints "end rts 0|1 dtr 0|1", drops both lines and
// exits 0.
//
// Every open of a tty raises RTS and DTR while its speed is not 0, even while
// another process holds it. So while it watches, the device is set to speed
// 0 (B0), which keeps another test's open from keying the line under the
// run being watched; its settings are put back before the end.
//
// Exit status 77 and "skipped: REASON" when the device does not exist,
// cannot be opened or has no modem-control lines; 1 on a failure after
// that; 2 for bad usage.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

constexpr int skipped = 77;
constexpr long poll_interval_ns = 2'000'000;

volatile sig_atomic_t stop_requested = 0;
volatile sig_atomic_t mark_requested = 0;
void request_stop(int) { stop_requested = 1; }
void request_mark(int) { mark_requested = 1; }

double seconds_since(const timespec& from) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec - from.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec - from.tv_nsec);
}

int retrying_ioctl(int fd, unsigned long request, int* bits) {
  int result = 0;
  do result = ioctl(fd, request, bits);
  while (result < 0 && errno == EINTR);
  return result;
}

int fail(const std::string& what) {
  std::fprintf(stderr, "feldhell_rts_watch: %s: %s\n", what.c_str(), std::strerror(errno));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: feldhell_rts_watch DEVICE\n");
    return 2;
  }
  const std::string device = argv[1];
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (!std::filesystem::exists(device)) {
    std::printf("skipped: %s does not exist\n", device.c_str());
    return skipped;
  }
  const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    std::printf("skipped: cannot open %s: %s\n", device.c_str(), std::strerror(errno));
    return skipped;
  }
  int bits = 0;
  if (retrying_ioctl(fd, TIOCMGET, &bits) < 0) {
    std::printf("skipped: %s has no modem-control lines: %s\n", device.c_str(), std::strerror(errno));
    return skipped;
  }

  struct sigaction on_stop {};
  on_stop.sa_handler = request_stop;   // no SA_RESTART: the waits below end early
  sigaction(SIGTERM, &on_stop, nullptr);
  sigaction(SIGINT, &on_stop, nullptr);
  struct sigaction on_mark {};
  on_mark.sa_handler = request_mark;
  sigaction(SIGUSR1, &on_mark, nullptr);

  int locked = 0;
  while ((locked = flock(fd, LOCK_EX)) < 0 && errno == EINTR && !stop_requested) {
  }
  if (locked < 0) return stop_requested ? 0 : fail("cannot lock " + device);

  termios saved{};
  if (tcgetattr(fd, &saved) < 0) return fail("cannot read the settings of " + device);
  termios hung_up = saved;
  cfsetispeed(&hung_up, B0);
  cfsetospeed(&hung_up, B0);
  if (tcsetattr(fd, TCSANOW, &hung_up) < 0) return fail("cannot set the speed of " + device + " to 0");
  int both = TIOCM_RTS | TIOCM_DTR;
  int status = 0;
  if (retrying_ioctl(fd, TIOCMBIC, &both) < 0) {
    status = fail("cannot drop RTS and DTR on " + device);
    stop_requested = 1;
  }

  timespec ready{};
  clock_gettime(CLOCK_MONOTONIC, &ready);
  if (!stop_requested) std::printf("ready\n");
  int shown = 0;   // both down
  while (!stop_requested) {
    if (retrying_ioctl(fd, TIOCMGET, &bits) < 0) {
      status = fail("cannot read the modem-control lines of " + device);
      break;
    }
    if (mark_requested) {
      mark_requested = 0;
      std::printf("%.4f mark\n", seconds_since(ready));
    }
    const int now = bits & (TIOCM_RTS | TIOCM_DTR);
    if (now != shown) {
      std::printf("%.4f rts %d dtr %d\n", seconds_since(ready), (now & TIOCM_RTS) != 0, (now & TIOCM_DTR) != 0);
      shown = now;
    }
    const timespec interval{0, poll_interval_ns};
    nanosleep(&interval, nullptr);
  }
  if (retrying_ioctl(fd, TIOCMGET, &bits) == 0)
    std::printf("end rts %d dtr %d\n", (bits & TIOCM_RTS) != 0, (bits & TIOCM_DTR) != 0);

  // Putting the speed back raises both lines; they are left down.
  if (tcsetattr(fd, TCSANOW, &saved) < 0) status = fail("cannot restore the settings of " + device);
  if (retrying_ioctl(fd, TIOCMBIC, &both) < 0) status = fail("cannot drop RTS and DTR on " + device);
  close(fd);
  return status;
}
