#pragma once
// An 8250/16550A-compatible UART: eight registers from a base port (0x3F8 for
// COM1, 0x2F8 for COM2). The modem control and modem status registers behave
// as on the chip and drive a SerialLine; the data path is a stand-in: the
// transmitter is always empty, a byte written to it is counted and dropped,
// and nothing is ever received. This machine has no interrupt line for the
// UART: the interrupt identification register shows what would be pending,
// and no request is raised.
#include <cstdint>
#include <string>
#include <vector>

#include "machine/core/port_bus.h"
#include "machine/core/serial_line.h"

namespace machine {

class Uart8250 : public PortDevice {
 public:
  static constexpr uint16_t com1_base_port = 0x3F8;
  static constexpr uint16_t com2_base_port = 0x2F8;
  static constexpr uint16_t register_count = 8;

  // Register offsets from the base port.
  static constexpr uint16_t data_offset = 0;                  // RBR read, THR write; DLL with DLAB
  static constexpr uint16_t interrupt_enable_offset = 1;      // IER; DLM with DLAB
  static constexpr uint16_t interrupt_id_offset = 2;          // IIR read, FCR write
  static constexpr uint16_t line_control_offset = 3;          // LCR
  static constexpr uint16_t modem_control_offset = 4;         // MCR
  static constexpr uint16_t line_status_offset = 5;           // LSR
  static constexpr uint16_t modem_status_offset = 6;          // MSR
  static constexpr uint16_t scratch_offset = 7;               // SCR

  // IER:
  //   ----x--- modem status interrupt
  //   -----x-- receiver line status interrupt
  //   ------x- transmitter holding register empty interrupt
  //   -------x received data available interrupt
  static constexpr uint8_t ier_modem_status = 0x08;
  static constexpr uint8_t ier_line_status = 0x04;
  static constexpr uint8_t ier_transmitter_empty = 0x02;
  static constexpr uint8_t ier_received_data = 0x01;
  static constexpr uint8_t ier_writable = 0x0F;

  // IIR:
  //   xx------ 11: FIFOs enabled (16550A)
  //   ----xxx- source: 011 line status, 010 data received, 001 transmitter empty, 000 modem status
  //   -------x 1: no interrupt pending
  static constexpr uint8_t iir_fifos_enabled = 0xC0;
  static constexpr uint8_t iir_transmitter_empty = 0x02;
  static constexpr uint8_t iir_modem_status = 0x00;
  static constexpr uint8_t iir_none_pending = 0x01;

  // FCR (write only):
  //   xx------ receiver trigger level
  //   ----x--- DMA mode select
  //   -----x-- clear transmit FIFO
  //   ------x- clear receive FIFO
  //   -------x enable FIFOs
  static constexpr uint8_t fcr_enable_fifos = 0x01;

  // LCR:
  //   x------- DLAB: offsets 0 and 1 reach the divisor latch
  //   -x------ set break
  //   --xxx--- parity
  //   -----x-- stop bits
  //   ------xx word length
  static constexpr uint8_t lcr_dlab = 0x80;

  // MCR:
  //   ---x---- loopback
  //   ----x--- OUT2
  //   -----x-- OUT1
  //   ------x- RTS
  //   -------x DTR
  static constexpr uint8_t mcr_dtr = 0x01;
  static constexpr uint8_t mcr_rts = 0x02;
  static constexpr uint8_t mcr_out1 = 0x04;
  static constexpr uint8_t mcr_out2 = 0x08;
  static constexpr uint8_t mcr_loopback = 0x10;
  static constexpr uint8_t mcr_writable = 0x1F;

  // LSR:
  //   x------- error in receive FIFO
  //   -x------ transmitter empty (holding and shift register)
  //   --x----- transmitter holding register empty
  //   ---x---- break interrupt
  //   ----x--- framing error
  //   -----x-- parity error
  //   ------x- overrun error
  //   -------x data ready
  static constexpr uint8_t lsr_transmitter_empty = 0x40;
  static constexpr uint8_t lsr_holding_empty = 0x20;

  // MSR:
  //   x------- DCD   (in loopback: OUT2)
  //   -x------ RI    (in loopback: OUT1)
  //   --x----- DSR   (in loopback: DTR)
  //   ---x---- CTS   (in loopback: RTS)
  //   ----x--- DCD changed since the last read
  //   -----x-- RI went off since the last read
  //   ------x- DSR changed since the last read
  //   -------x CTS changed since the last read
  static constexpr uint8_t msr_dcd = 0x80;
  static constexpr uint8_t msr_ri = 0x40;
  static constexpr uint8_t msr_dsr = 0x20;
  static constexpr uint8_t msr_cts = 0x10;
  static constexpr uint8_t msr_delta_dcd = 0x08;
  static constexpr uint8_t msr_trailing_ri = 0x04;
  static constexpr uint8_t msr_delta_dsr = 0x02;
  static constexpr uint8_t msr_delta_cts = 0x01;

  // One change of the RTS output as the connected line sees it.
  struct RtsChange {
    int64_t time_cycles = 0;
    std::string port;   // "COM1", "COM2"
    bool on = false;
  };
  static constexpr size_t max_recorded_rts_changes = 100000;

  // name is the port's name in the record and in messages ("COM1").
  Uart8250(uint16_t base_port, std::string name);
  Uart8250(const Uart8250&) = delete;
  Uart8250& operator=(const Uart8250&) = delete;

  uint16_t base_port() const { return base_port_; }
  uint16_t last_port() const { return static_cast<uint16_t>(base_port_ + register_count - 1); }
  const std::string& name() const { return name_; }

  // The line the outputs drive and the inputs come from; nullptr for none.
  // Outputs that are on now are switched on the new line at now_cycles.
  void set_line(SerialLine* line, int64_t now_cycles = 0);

  uint8_t read_port(uint16_t port, int64_t now_cycles) override;
  void write_port(uint16_t port, uint8_t value, int64_t now_cycles) override;

  // The outputs as the line sees them (held off in loopback).
  bool rts() const { return line_rts_; }
  bool dtr() const { return line_dtr_; }
  // Every RTS change, in order: the first max_recorded_rts_changes of them,
  // and how many came after those.
  const std::vector<RtsChange>& rts_changes() const { return rts_changes_; }
  uint64_t rts_changes_not_recorded() const { return rts_changes_not_recorded_; }
  uint64_t bytes_transmitted() const { return bytes_transmitted_; }

 private:
  bool dlab() const { return (lcr_ & lcr_dlab) != 0; }
  bool loopback() const { return (mcr_ & mcr_loopback) != 0; }
  void write_modem_control(uint8_t value, int64_t now_cycles);
  void drive_outputs(int64_t now_cycles);
  // Samples the four inputs (from the line, or from the MCR in loopback) and
  // latches the changes into the MSR's lower half.
  void sample_inputs();
  uint8_t read_interrupt_id();
  uint8_t read_modem_status();

  uint16_t base_port_ = com1_base_port;
  std::string name_;
  SerialLine* line_ = nullptr;

  uint8_t divisor_low_ = 0;
  uint8_t divisor_high_ = 0;
  uint8_t ier_ = 0;
  uint8_t fcr_ = 0;
  uint8_t lcr_ = 0;
  uint8_t mcr_ = 0;
  uint8_t scratch_ = 0;
  uint8_t msr_inputs_ = 0;   // the upper half of the MSR as last sampled
  uint8_t msr_deltas_ = 0;   // the lower half: changes since the last MSR read
  bool transmitter_empty_interrupt_ = false;   // pending until IIR reports it or THR is written

  bool line_rts_ = false;
  bool line_dtr_ = false;
  std::vector<RtsChange> rts_changes_;
  uint64_t rts_changes_not_recorded_ = 0;
  uint64_t bytes_transmitted_ = 0;
};

}  // namespace machine
