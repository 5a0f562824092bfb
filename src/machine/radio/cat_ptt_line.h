#pragma once
// A serial port's push-to-talk carried by the radio's CAT connection: the
// line behind the UART is the radio. RTS on keys the radio and RTS off
// unkeys it, each asked of the rig control without waiting for the radio;
// DTR goes nowhere. The line going away unkeys.
#include "machine/core/serial_line.h"
#include "machine/radio/rig_control.h"

namespace machine {

class CatPttLine : public SerialLine {
 public:
  explicit CatPttLine(RigControl& rig) : rig_(rig) {}
  ~CatPttLine() override { rig_.request_ptt(false); }

  void set_rts(bool on, int64_t) override { rig_.request_ptt(on); }
  void set_dtr(bool, int64_t) override {}
  std::optional<ModemInputs> modem_inputs() override { return std::nullopt; }
  std::string name() const override { return "CAT push-to-talk of " + rig_.describe(); }

 private:
  RigControl& rig_;
};

}  // namespace machine
