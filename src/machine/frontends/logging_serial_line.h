#pragma once
// A serial line with no device behind it: each change of RTS is one line on
// a stream (stderr unless told), so a run shows when push-to-talk would
// have keyed a transmitter. DTR changes are kept quiet.
#include <cstdio>
#include <string>

#include "machine/core/serial_line.h"

namespace machine {

class LoggingSerialLine : public SerialLine {
 public:
  // port_name names the UART in the messages ("COM1").
  explicit LoggingSerialLine(std::string port_name, std::FILE* out = stderr);

  void set_rts(bool on, int64_t now_cycles) override;
  void set_dtr(bool, int64_t) override {}   // not shown
  std::optional<ModemInputs> modem_inputs() override { return std::nullopt; }
  std::string name() const override;

 private:
  std::string port_name_;
  std::FILE* out_ = stderr;
  bool rts_ = false;
};

}  // namespace machine
