/*
 * Remembers the last RTS level and turns the caller's cycle count into seconds for each change it
 * logs.
 */
#include "machine/frontends/logging_serial_line.h"

#include <utility>

#include "machine/core/clock.h"

namespace machine {

LoggingSerialLine::LoggingSerialLine(std::string port_name, std::FILE* out)
    : port_name_(std::move(port_name)), out_(out) {}

void LoggingSerialLine::set_rts(bool on, int64_t now_cycles) {
  // rts_ starts false, so a first "off" prints nothing; on, on, off prints two lines.
  if (on == rts_) return;
  rts_ = on;
  std::fprintf(out_, "feldhell: %s RTS %s at %.3f s\n", port_name_.c_str(), on ? "on" : "off",
               seconds_from_cycles(now_cycles));
}

std::string LoggingSerialLine::name() const { return port_name_ + " (no device; RTS changes logged)"; }

}  // namespace machine
