#pragma once
// A serial line at the machine's edge: the two modem-control outputs a UART
// drives (RTS, DTR) and the four modem-status inputs it reads (CTS, DSR, RI,
// DCD). One back-end per host kind implements it; the UART never sees how.
#include <cstdint>
#include <optional>
#include <string>

namespace machine {

struct ModemInputs {
  bool cts = false;   // clear to send
  bool dsr = false;   // data set ready
  bool ri = false;    // ring indicator
  bool dcd = false;   // data carrier detect
};

class SerialLine {
 public:
  virtual ~SerialLine() = default;
  // The outputs, each told the machine time of the change. A line starts
  // with both off, as a UART's outputs are after reset.
  virtual void set_rts(bool on, int64_t now_cycles) = 0;
  virtual void set_dtr(bool on, int64_t now_cycles) = 0;
  // The inputs as they are now, or nothing when this line cannot read them.
  virtual std::optional<ModemInputs> modem_inputs() = 0;
  // What the line is, for messages: a device path, or how changes are shown.
  virtual std::string name() const = 0;
};

}  // namespace machine
