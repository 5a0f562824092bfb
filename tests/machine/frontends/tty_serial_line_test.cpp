// The tty back-end of a serial line: on the machine's real 16550A at
// /dev/ttyS0 (RTS and DTR read back through a descriptor of the test's own,
// and left down when the back-end goes, or when the process holding it is
// killed), the reasons an open is refused, and a device that fails after
// opening: one message, then silence.
#include "machine/frontends/tty_serial_line.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "machine/core/port_bus.h"
#include "machine/devices/serial/uart8250.h"
#include "memory_stream.h"

namespace {

using test_support::MemoryStream;
using machine::TtySerialLine;

constexpr const char* real_device = "/dev/ttyS0";

// Held by each test of the real port from before its first open of the
// device to its end: an open of a tty raises RTS and DTR, so another test's
// open (in a parallel test process, or another build's) must not come while
// one reads the lines back. A lock on the device itself is taken only after
// opening it, too late for that.
class RealPortLock {
 public:
  RealPortLock() : fd_(::open("/tmp/feldhell-real-serial-port.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~RealPortLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  RealPortLock(const RealPortLock&) = delete;
  RealPortLock& operator=(const RealPortLock&) = delete;

 private:
  int fd_;
};

// A descriptor of the test's own on the device, closed at the end.
struct OwnDescriptor {
  explicit OwnDescriptor(const char* path) : fd(::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {}
  ~OwnDescriptor() {
    if (fd >= 0) ::close(fd);
  }
  OwnDescriptor(const OwnDescriptor&) = delete;
  OwnDescriptor& operator=(const OwnDescriptor&) = delete;
  // The modem-control bits, or -1.
  int bits() const {
    int b = 0;
    return ::ioctl(fd, TIOCMGET, &b) == 0 ? b : -1;
  }
  int fd = -1;
};

// While held, the device at speed 0 (B0): another process's open of a tty
// raises RTS and DTR unless its speed is 0, even while this test holds the
// lock, which would spoil what the test reads back. The settings are put back
// at the end, and the lines, which that raises, dropped.
class HungUp {
 public:
  explicit HungUp(int fd) : fd_(fd) {
    if (::tcgetattr(fd_, &saved_) != 0) return;
    termios b0 = saved_;
    ::cfsetispeed(&b0, B0);
    ::cfsetospeed(&b0, B0);
    set_ = ::tcsetattr(fd_, TCSANOW, &b0) == 0;
  }
  ~HungUp() {
    if (!set_) return;
    ::tcsetattr(fd_, TCSANOW, &saved_);
    int lines = TIOCM_RTS | TIOCM_DTR;
    ::ioctl(fd_, TIOCMBIC, &lines);
  }
  HungUp(const HungUp&) = delete;
  HungUp& operator=(const HungUp&) = delete;
  bool set() const { return set_; }

 private:
  int fd_;
  termios saved_{};
  bool set_ = false;
};

TEST(TtySerialLine, SwitchesRtsAndDtrOnTheRealPortAndDropsThemWhenDestroyed) {
  const RealPortLock port_lock;
  if (!std::filesystem::exists(real_device))
    GTEST_SKIP() << real_device << " does not exist: no real serial port to test on";
  // Opened before the back-end: an open of a tty raises RTS and DTR, and the
  // back-end's own open must be the last to touch them.
  OwnDescriptor own(real_device);
  if (own.fd < 0)
    GTEST_SKIP() << "cannot open " << real_device << " (" << std::strerror(errno) << "): no real serial port to test on";
  if (own.bits() < 0)
    GTEST_SKIP() << real_device << " has no modem-control lines (" << std::strerror(errno) << ")";
  // Other runs of this test (another build of the tree) wait for this one.
  ASSERT_EQ(::flock(own.fd, LOCK_EX), 0) << std::strerror(errno);

  MemoryStream messages;
  ASSERT_NE(messages.file(), nullptr);
  std::string error;
  auto line = TtySerialLine::open(real_device, error, messages.file());
  ASSERT_NE(line, nullptr) << error;
  EXPECT_EQ(line->name(), real_device);

  // Opening left both outputs down, whatever the kernel's open did.
  int bits = own.bits();
  ASSERT_GE(bits, 0);
  EXPECT_EQ(bits & TIOCM_RTS, 0);
  EXPECT_EQ(bits & TIOCM_DTR, 0);

  struct Step {
    char output;   // 'R' or 'D'
    bool on;
    bool rts, dtr;   // read back afterwards
  };
  const Step steps[] = {
      {'R', true, true, false}, {'R', false, false, false}, {'D', true, false, true}, {'R', true, true, true},
      {'D', false, true, false}, {'R', true, true, false}, {'R', false, false, false},
  };
  int64_t t = 0;
  for (const Step& s : steps) {
    if (s.output == 'R')
      line->set_rts(s.on, t += 1000);
    else
      line->set_dtr(s.on, t += 1000);
    bits = own.bits();
    ASSERT_GE(bits, 0);
    EXPECT_EQ((bits & TIOCM_RTS) != 0, s.rts) << s.output << (s.on ? " on" : " off");
    EXPECT_EQ((bits & TIOCM_DTR) != 0, s.dtr) << s.output << (s.on ? " on" : " off");
  }

  // The inputs are the device's.
  const auto inputs = line->modem_inputs();
  ASSERT_TRUE(inputs.has_value());
  bits = own.bits();
  EXPECT_EQ(inputs->cts, (bits & TIOCM_CTS) != 0);
  EXPECT_EQ(inputs->dsr, (bits & TIOCM_DSR) != 0);
  EXPECT_EQ(inputs->ri, (bits & TIOCM_RI) != 0);
  EXPECT_EQ(inputs->dcd, (bits & TIOCM_CAR) != 0);

  // Destroyed with both up (a run ended while transmitting): both go down,
  // though the test's descriptor keeps the device open.
  line->set_dtr(true, t += 1000);
  line->set_rts(true, t += 1000);
  ASSERT_EQ(own.bits() & (TIOCM_RTS | TIOCM_DTR), TIOCM_RTS | TIOCM_DTR);
  EXPECT_FALSE(line->failed());
  line.reset();
  bits = own.bits();
  ASSERT_GE(bits, 0);
  EXPECT_EQ(bits & TIOCM_RTS, 0);
  EXPECT_EQ(bits & TIOCM_DTR, 0);
  EXPECT_EQ(messages.text(), "");
}

// A run killed with push-to-talk on (SIGKILL runs no destructor) must not
// leave the transmitter keyed. The kernel's own drop at the last close does
// not come here: this test holds the device open, as any other process may,
// and the port may be the system console, which is never shut down. The
// line's guard drops RTS and DTR. The killed process is a child of a helper
// that reaps the guard once it has been orphaned, so that the test knows when
// the guard has done its work.
TEST(TtySerialLine, ALineLeftUpByAKilledRunIsDroppedByItsGuard) {
  const RealPortLock port_lock;
  if (!std::filesystem::exists(real_device))
    GTEST_SKIP() << real_device << " does not exist: no real serial port to test on";
  OwnDescriptor own(real_device);
  if (own.fd < 0)
    GTEST_SKIP() << "cannot open " << real_device << " (" << std::strerror(errno) << "): no real serial port to test on";
  if (own.bits() < 0)
    GTEST_SKIP() << real_device << " has no modem-control lines (" << std::strerror(errno) << ")";
  ASSERT_EQ(::flock(own.fd, LOCK_EX), 0) << std::strerror(errno);
  const HungUp hung_up(own.fd);
  ASSERT_TRUE(hung_up.set()) << std::strerror(errno);

  // What the helper found, as its exit status.
  enum : int { killed_with_lines_up = 0, no_pipe = 10, open_failed, lines_not_up, not_killed };
  std::fflush(nullptr);
  const pid_t helper = ::fork();
  ASSERT_GE(helper, 0) << std::strerror(errno);
  if (helper == 0) {
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    int ready[2];
    if (::pipe(ready) != 0) ::_exit(no_pipe);
    const pid_t run = ::fork();
    if (run == 0) {
      ::close(ready[0]);
      std::string error;
      std::unique_ptr<TtySerialLine> line = TtySerialLine::open(real_device, error);
      if (!line) ::_exit(open_failed);
      line->set_rts(true, 0);
      line->set_dtr(true, 0);
      const char up = 'U';
      (void)!::write(ready[1], &up, 1);
      for (;;) ::pause();   // killed here, with the line held
    }
    ::close(ready[1]);
    char up = 0;
    const bool was_up = ::read(ready[0], &up, 1) == 1 &&
                        (own.bits() & (TIOCM_RTS | TIOCM_DTR)) == (TIOCM_RTS | TIOCM_DTR);
    ::kill(run, SIGKILL);
    int run_status = 0;
    ::waitpid(run, &run_status, 0);
    // Then the guard, orphaned to this helper: once it has ended, it has
    // dropped the lines if it was going to.
    while (::wait(nullptr) > 0 || errno == EINTR) {
    }
    if (WIFEXITED(run_status)) ::_exit(WEXITSTATUS(run_status));
    if (!was_up) ::_exit(lines_not_up);
    ::_exit(WIFSIGNALED(run_status) && WTERMSIG(run_status) == SIGKILL ? killed_with_lines_up : not_killed);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(helper, &status, 0), helper);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), killed_with_lines_up);
  const int bits = own.bits();
  ASSERT_GE(bits, 0);
  EXPECT_EQ(bits & TIOCM_RTS, 0);
  EXPECT_EQ(bits & TIOCM_DTR, 0);
}

// A line closed as it should be waits for its guard to end: no process is
// left behind to touch the device after the run.
TEST(TtySerialLine, ALineClosedAsItShouldLeavesNoGuardBehind) {
  const RealPortLock port_lock;
  if (!std::filesystem::exists(real_device))
    GTEST_SKIP() << real_device << " does not exist: no real serial port to test on";
  OwnDescriptor own(real_device);
  if (own.fd < 0)
    GTEST_SKIP() << "cannot open " << real_device << " (" << std::strerror(errno) << "): no real serial port to test on";
  ASSERT_EQ(::flock(own.fd, LOCK_EX), 0) << std::strerror(errno);

  std::string error;
  auto line = TtySerialLine::open(real_device, error);
  ASSERT_NE(line, nullptr) << error;
  const pid_t guard = line->guard_pid();
  ASSERT_GT(guard, 0);
  ASSERT_EQ(::kill(guard, 0), 0) << "the guard runs while the line is open";
  line.reset();
  // Reaped, not even a zombie: gone.
  EXPECT_EQ(::kill(guard, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST(TtySerialLine, OpenRefusesWithAOneLineReason) {
  struct Case {
    const char* path;
    std::string reason;
  };
  const Case cases[] = {
      {"/nonexistent-dir/ttyUSB0", "cannot open the serial device /nonexistent-dir/ttyUSB0: No such file or directory"},
      {"/dev/null", "/dev/null is not a serial device with modem-control lines: Inappropriate ioctl for device"},
      {"/", "cannot open the serial device /: Is a directory"},
  };
  for (const Case& c : cases) {
    MemoryStream messages;
    std::string error;
    EXPECT_EQ(TtySerialLine::open(c.path, error, messages.file()), nullptr) << c.path;
    EXPECT_EQ(error, c.reason);
    EXPECT_EQ(error.find('\n'), std::string::npos);
    EXPECT_EQ(messages.text(), "") << "the reason is the caller's to print";
  }
}

// A device whose modem-control calls all fail (as a USB adapter pulled out
// mid-run), driven by a UART as the program would: one message, after which
// the line goes quiet and the UART carries on.
TEST(TtySerialLine, AFailureAfterOpeningIsReportedOnceAndTheRunGoesOn) {
  const int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  MemoryStream messages;
  ASSERT_NE(messages.file(), nullptr);
  machine::PortBus bus;
  machine::Uart8250 uart(machine::Uart8250::com1_base_port, "COM1");
  bus.attach(uart.base_port(), uart.last_port(), &uart);
  {
    TtySerialLine line(fd, "/dev/ttyUSB7", messages.file());
    uart.set_line(&line);
    for (int i = 0; i < 50; ++i) {
      bus.write(0x3FC, static_cast<uint8_t>(bus.read(0x3FC, 10 * i) | 0x02), 10 * i + 1);
      EXPECT_EQ(bus.read(0x3FE, 10 * i + 2) & 0xF0, 0x00);   // no inputs from a dead line
      bus.write(0x3FC, 0x01, 10 * i + 5);
    }
    EXPECT_TRUE(line.failed());
    EXPECT_FALSE(line.modem_inputs().has_value());
    uart.set_line(nullptr);
  }
  EXPECT_EQ(messages.text(),
            "feldhell: serial device /dev/ttyUSB7 failed (cannot raise RTS: Inappropriate ioctl for device); "
            "carrying on without it\n");
  EXPECT_EQ(uart.rts_changes().size(), 100u);
  EXPECT_FALSE(uart.rts());
}

}  // namespace
