#include "machine/frontends/tty_serial_line.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace machine {

namespace {
int ioctl_retrying(int fd, unsigned long request, int* bits) {
  int result = 0;
  do result = ::ioctl(fd, request, bits);
  while (result < 0 && errno == EINTR);
  return result;
}
}  // namespace

std::unique_ptr<TtySerialLine> TtySerialLine::open(const std::string& path, std::string& error,
                                                   std::FILE* messages) {
  // Not the controlling terminal; no wait for carrier.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open the serial device " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  int bits = 0;
  if (ioctl_retrying(fd, TIOCMGET, &bits) < 0) {
    error = path + " is not a serial device with modem-control lines: " + std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  // Should the run end without the destructor (a crash, a kill), the kernel
  // drops RTS and DTR at the last close only with HUPCL. It is on by default;
  // set it where it was cleared. Best effort: the destructor drops them anyway.
  termios settings{};
  if (::tcgetattr(fd, &settings) == 0 && !(settings.c_cflag & HUPCL)) {
    settings.c_cflag |= HUPCL;
    ::tcsetattr(fd, TCSANOW, &settings);
  }
  // Opening a tty raises RTS and DTR; the UART's outputs start off, and a
  // transmitter must not be keyed before the program asks for it.
  int outputs = TIOCM_RTS | TIOCM_DTR;
  if (ioctl_retrying(fd, TIOCMBIC, &outputs) < 0) {
    error = "cannot drop RTS and DTR on " + path + ": " + std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  auto guard = ModemLineGuard::start(fd, error);
  if (!guard) {
    ::close(fd);
    return nullptr;
  }
  auto line = std::make_unique<TtySerialLine>(fd, path, messages);
  line->guard_ = std::move(guard);
  return line;
}

TtySerialLine::TtySerialLine(int fd, std::string path, std::FILE* messages)
    : fd_(fd), path_(std::move(path)), messages_(messages) {}

TtySerialLine::~TtySerialLine() {
  if (fd_ < 0) return;
  // Tried even after a failure: nothing is said, and a live device is unkeyed.
  int outputs = TIOCM_RTS | TIOCM_DTR;
  ioctl_retrying(fd_, TIOCMBIC, &outputs);
  guard_.reset();   // the lines are down: the guard ends without touching them
  ::close(fd_);
}

bool TtySerialLine::control(unsigned long request, int* bits, const char* what) {
  if (failed_) return false;
  if (ioctl_retrying(fd_, request, bits) == 0) return true;
  failed_ = true;
  std::fprintf(messages_, "feldhell: serial device %s failed (%s: %s); carrying on without it\n", path_.c_str(),
               what, std::strerror(errno));
  return false;
}

void TtySerialLine::set_rts(bool on, int64_t) {
  int bits = TIOCM_RTS;
  control(on ? TIOCMBIS : TIOCMBIC, &bits, on ? "cannot raise RTS" : "cannot drop RTS");
}

void TtySerialLine::set_dtr(bool on, int64_t) {
  int bits = TIOCM_DTR;
  control(on ? TIOCMBIS : TIOCMBIC, &bits, on ? "cannot raise DTR" : "cannot drop DTR");
}

std::optional<ModemInputs> TtySerialLine::modem_inputs() {
  int bits = 0;
  if (!control(TIOCMGET, &bits, "cannot read the modem status")) return std::nullopt;
  return ModemInputs{(bits & TIOCM_CTS) != 0, (bits & TIOCM_DSR) != 0, (bits & TIOCM_RI) != 0,
                     (bits & TIOCM_CAR) != 0};
}

}  // namespace machine
