/*
 * Connects a line to each of the two serial ports: a logging one where no device is named, else a
 * push-to-talk line or the tty itself; the first that cannot be opened ends the loop with false,
 * error saying why.
 */
#include "app/session.h"
#include "machine/frontends/logging_serial_line.h"
#include "machine/frontends/tty_serial_line.h"

namespace app {

bool connect_serial_lines(Session& session, std::string& error) {
  for (int number = 1; number <= 2; ++number) {
    const std::string& device = session.options.com_device[number - 1];
    std::unique_ptr<machine::SerialLine> line;
    if (device.empty()) {
      line = std::make_unique<machine::LoggingSerialLine>(number == 1 ? "COM1" : "COM2");
    } else if ((line = open_radio_ptt_line(session, device, error)) || !error.empty()) {
      if (!line) return false;
    } else {
      line = machine::TtySerialLine::open(device, error);
      if (!line) return false;
    }
    session.pc->connect_serial_line(number, std::move(line));
  }
  return true;
}

}  // namespace app
