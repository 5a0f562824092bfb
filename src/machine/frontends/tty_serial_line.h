#pragma once
// A real serial device (a tty such as /dev/ttyS0 or /dev/ttyUSB0) as the
// machine's serial line: RTS and DTR switched with the modem-control ioctls,
// the inputs read with TIOCMGET. Of the line's settings only HUPCL is
// touched (set where it was cleared). A failure after opening (an adapter pulled out) is reported once,
// then the line carries on without the device. The destructor drops RTS and
// DTR before closing, so the transmitter is never left keyed; for a run that
// ends without it (killed, crashed), a device opened with open() has a guard
// process that drops them (modem_line_guard.h).
#include <cstdio>
#include <memory>
#include <string>

#include "machine/core/serial_line.h"
#include "machine/frontends/modem_line_guard.h"

namespace machine {

class TtySerialLine : public SerialLine {
 public:
  // Opens path, drops RTS and DTR and starts the guard. nullptr and a
  // one-line reason in error when it cannot be opened, has no modem-control
  // lines or the guard cannot be started. Later failures are reported on
  // messages.
  static std::unique_ptr<TtySerialLine> open(const std::string& path, std::string& error,
                                             std::FILE* messages = stderr);
  // Takes over an open descriptor as it is, without a guard.
  TtySerialLine(int fd, std::string path, std::FILE* messages = stderr);
  ~TtySerialLine() override;
  TtySerialLine(const TtySerialLine&) = delete;
  TtySerialLine& operator=(const TtySerialLine&) = delete;

  void set_rts(bool on, int64_t now_cycles) override;
  void set_dtr(bool on, int64_t now_cycles) override;
  std::optional<ModemInputs> modem_inputs() override;
  std::string name() const override { return path_; }

  // The device failed after opening; the line no longer reaches it.
  bool failed() const { return failed_; }
  // The guard's process id; -1 without one.
  pid_t guard_pid() const { return guard_ ? guard_->pid() : -1; }

 private:
  // One modem-control ioctl; on the first failure, the one message.
  bool control(unsigned long request, int* bits, const char* what);

  int fd_ = -1;
  std::string path_;
  std::FILE* messages_ = stderr;
  bool failed_ = false;
  std::unique_ptr<ModemLineGuard> guard_;
};

}  // namespace machine
