#pragma once
// For interfaces that key the transmitter on DTR: the UART's RTS drives the
// device's DTR, and the device's RTS stays down (the UART's DTR goes
// nowhere). The inputs are the device's.
#include <memory>

#include "machine/core/serial_line.h"

namespace machine {

class DtrKeyingLine : public SerialLine {
 public:
  explicit DtrKeyingLine(std::unique_ptr<SerialLine> device) : device_(std::move(device)) {}

  void set_rts(bool on, int64_t now_cycles) override { device_->set_dtr(on, now_cycles); }
  void set_dtr(bool, int64_t) override {}
  std::optional<ModemInputs> modem_inputs() override { return device_->modem_inputs(); }
  std::string name() const override { return device_->name() + " (DTR)"; }

 private:
  std::unique_ptr<SerialLine> device_;
};

}  // namespace machine
