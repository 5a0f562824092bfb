#include "machine/devices/serial/uart8250.h"

#include <utility>

namespace machine {

Uart8250::Uart8250(uint16_t base_port, std::string name) : base_port_(base_port), name_(std::move(name)) {}

void Uart8250::set_line(SerialLine* line, int64_t now_cycles) {
  line_ = line;
  if (!line_) return;
  if (line_dtr_) line_->set_dtr(true, now_cycles);
  if (line_rts_) line_->set_rts(true, now_cycles);
}

uint8_t Uart8250::read_port(uint16_t port, int64_t) {
  switch ((port - base_port_) & (register_count - 1)) {
    case data_offset:
      return dlab() ? divisor_low_ : 0;   // nothing is ever received
    case interrupt_enable_offset:
      return dlab() ? divisor_high_ : ier_;
    case interrupt_id_offset:
      return read_interrupt_id();
    case line_control_offset:
      return lcr_;
    case modem_control_offset:
      return mcr_;
    case line_status_offset:
      return lsr_transmitter_empty | lsr_holding_empty;
    case modem_status_offset:
      return read_modem_status();
    default:
      return scratch_;
  }
}

void Uart8250::write_port(uint16_t port, uint8_t value, int64_t now_cycles) {
  switch ((port - base_port_) & (register_count - 1)) {
    case data_offset:
      if (dlab()) {
        divisor_low_ = value;
      } else {
        // Sent at once: the holding register is empty again straight away.
        ++bytes_transmitted_;
        transmitter_empty_interrupt_ = true;
      }
      break;
    case interrupt_enable_offset:
      if (dlab()) {
        divisor_high_ = value;
      } else {
        // Enabling the transmitter interrupt with the holding register empty raises it.
        if ((value & ier_transmitter_empty) && !(ier_ & ier_transmitter_empty)) transmitter_empty_interrupt_ = true;
        ier_ = value & ier_writable;
      }
      break;
    case interrupt_id_offset:
      fcr_ = value;   // the FIFO clear bits have nothing to clear
      break;
    case line_control_offset:
      lcr_ = value;
      break;
    case modem_control_offset:
      write_modem_control(value, now_cycles);
      break;
    case line_status_offset:
    case modem_status_offset:
      break;   // status registers: writes are ignored
    default:
      scratch_ = value;
      break;
  }
}

void Uart8250::write_modem_control(uint8_t value, int64_t now_cycles) {
  const bool was_loopback = loopback();
  mcr_ = value & mcr_writable;
  drive_outputs(now_cycles);
  // In loopback the inputs follow the MCR, so entering, leaving or changing it
  // changes what the MSR shows.
  if (was_loopback || loopback()) sample_inputs();
}

void Uart8250::drive_outputs(int64_t now_cycles) {
  const bool dtr = (mcr_ & mcr_dtr) && !loopback();
  const bool rts = (mcr_ & mcr_rts) && !loopback();
  if (dtr != line_dtr_) {
    line_dtr_ = dtr;
    if (line_) line_->set_dtr(dtr, now_cycles);
  }
  if (rts != line_rts_) {
    line_rts_ = rts;
    if (rts_changes_.size() < max_recorded_rts_changes)
      rts_changes_.push_back(RtsChange{now_cycles, name_, rts});
    else
      ++rts_changes_not_recorded_;
    if (line_) line_->set_rts(rts, now_cycles);
  }
}

void Uart8250::sample_inputs() {
  uint8_t now = 0;
  if (loopback()) {
    if (mcr_ & mcr_rts) now |= msr_cts;
    if (mcr_ & mcr_dtr) now |= msr_dsr;
    if (mcr_ & mcr_out1) now |= msr_ri;
    if (mcr_ & mcr_out2) now |= msr_dcd;
  } else if (line_) {
    if (const auto in = line_->modem_inputs()) {
      if (in->cts) now |= msr_cts;
      if (in->dsr) now |= msr_dsr;
      if (in->ri) now |= msr_ri;
      if (in->dcd) now |= msr_dcd;
    }
  }
  // CTS, DSR and DCD latch any change; RI only its trailing edge.
  const uint8_t changed = now ^ msr_inputs_;
  msr_deltas_ |= static_cast<uint8_t>((changed & (msr_cts | msr_dsr | msr_dcd)) >> 4);
  if ((msr_inputs_ & msr_ri) && !(now & msr_ri)) msr_deltas_ |= msr_trailing_ri;
  msr_inputs_ = now;
}

uint8_t Uart8250::read_modem_status() {
  sample_inputs();
  const uint8_t value = msr_inputs_ | msr_deltas_;
  msr_deltas_ = 0;   // reading clears the change bits
  return value;
}

uint8_t Uart8250::read_interrupt_id() {
  const uint8_t fifo_bits = (fcr_ & fcr_enable_fifos) ? iir_fifos_enabled : 0;
  // Nothing is received, so no line status or data interrupt can be pending;
  // of the two left, the transmitter's ranks above the modem status.
  if ((ier_ & ier_transmitter_empty) && transmitter_empty_interrupt_) {
    transmitter_empty_interrupt_ = false;   // reading it as the source clears it
    return fifo_bits | iir_transmitter_empty;
  }
  if (ier_ & ier_modem_status) {
    sample_inputs();
    if (msr_deltas_) return fifo_bits | iir_modem_status;
  }
  return fifo_bits | iir_none_pending;
}

}  // namespace machine
