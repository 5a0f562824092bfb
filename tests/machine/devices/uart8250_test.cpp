// The UART through the port bus: registers that hold and read back what was
// written, the modem control outputs reaching the line at their machine
// times, loopback, the modem status inputs and their change bits, the
// interrupt identification, and the record of RTS changes.
#include "machine/devices/serial/uart8250.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "machine/core/port_bus.h"
#include "machine/core/serial_line.h"

namespace {

using machine::ModemInputs;
using machine::PortBus;
using machine::Uart8250;

// A line that records every call it gets, with inputs a test can set.
class FakeLine : public machine::SerialLine {
 public:
  struct Call {
    char output;   // 'R' or 'D'
    bool on;
    int64_t time_cycles;
    bool operator==(const Call&) const = default;
  };
  void set_rts(bool on, int64_t now_cycles) override { calls.push_back({'R', on, now_cycles}); }
  void set_dtr(bool on, int64_t now_cycles) override { calls.push_back({'D', on, now_cycles}); }
  std::optional<ModemInputs> modem_inputs() override {
    ++input_reads;
    return inputs;
  }
  std::string name() const override { return "fake"; }

  std::vector<Call> calls;
  std::optional<ModemInputs> inputs = ModemInputs{};
  int input_reads = 0;
};

std::ostream& operator<<(std::ostream& os, const FakeLine::Call& c) {
  return os << c.output << (c.on ? " on" : " off") << " at " << c.time_cycles;
}

// A UART at COM1 on a bus, its line attached.
struct Com1 {
  Com1() {
    bus.attach(uart.base_port(), uart.last_port(), &uart);
    uart.set_line(&line);
  }
  uint8_t in(uint16_t offset, int64_t t = 0) { return bus.read(static_cast<uint16_t>(0x3F8 + offset), t); }
  void out(uint16_t offset, uint8_t v, int64_t t = 0) { bus.write(static_cast<uint16_t>(0x3F8 + offset), v, t); }

  PortBus bus;
  Uart8250 uart{Uart8250::com1_base_port, "COM1"};
  FakeLine line;
};

constexpr uint16_t rbr = 0, ier = 1, iir = 2, lcr = 3, mcr = 4, lsr = 5, msr = 6, scr = 7;

TEST(Uart8250, RegistersHoldWhatWasWrittenAsTheChipDoes) {
  Com1 c;
  // Power-on: nothing enabled, transmitter empty, no interrupt pending.
  EXPECT_EQ(c.in(ier), 0x00);
  EXPECT_EQ(c.in(iir), 0x01);
  EXPECT_EQ(c.in(lcr), 0x00);
  EXPECT_EQ(c.in(mcr), 0x00);
  EXPECT_EQ(c.in(lsr), 0x60);

  struct Case {
    uint16_t offset;
    uint8_t written, read;
  };
  const Case cases[] = {
      {scr, 0xA5, 0xA5}, {scr, 0x00, 0x00}, {scr, 0xFF, 0xFF},
      {lcr, 0x03, 0x03}, {lcr, 0x7F, 0x7F},   // all bits but DLAB; DLAB is below
      {ier, 0x05, 0x05}, {ier, 0xFF, 0x0F},   // the upper half of IER reads 0
      {mcr, 0x0B, 0x0B}, {mcr, 0xEF, 0x0F},   // bits 5-7 read 0 (loopback is tested below)
      {lsr, 0x00, 0x60},                      // status: writes are ignored
  };
  for (const Case& k : cases) {
    c.out(k.offset, k.written);
    EXPECT_EQ(c.in(k.offset), k.read) << "offset " << k.offset << " written " << int(k.written);
  }
  c.out(ier, 0);
  c.out(mcr, 0);
  c.line.calls.clear();

  // The divisor latch lies behind DLAB, over the data register and IER.
  c.out(lcr, 0x83);
  c.out(rbr, 0x0C);   // 9600 baud
  c.out(ier, 0x00);
  EXPECT_EQ(c.in(rbr), 0x0C);
  EXPECT_EQ(c.in(ier), 0x00);
  EXPECT_EQ(c.in(lcr), 0x83);
  c.out(lcr, 0x03);
  EXPECT_EQ(c.uart.bytes_transmitted(), 0u);   // the divisor write sent nothing
  c.out(ier, 0x01);
  EXPECT_EQ(c.in(ier), 0x01);   // IER again, not the divisor's high byte
  EXPECT_EQ(c.in(rbr), 0x00);   // nothing received
  c.out(lcr, 0x80);
  EXPECT_EQ(c.in(rbr), 0x0C);   // the divisor kept its value
  EXPECT_EQ(c.in(ier), 0x00);
  c.out(lcr, 0x00);

  // Bytes sent are counted; the transmitter is empty again at once and nothing comes in.
  for (uint8_t b : {uint8_t{'C'}, uint8_t{'Q'}}) c.out(rbr, b);
  EXPECT_EQ(c.uart.bytes_transmitted(), 2u);
  EXPECT_EQ(c.in(lsr), 0x60);

  // FIFO control: with the FIFOs on, IIR's top two bits are set (16550A).
  c.out(iir, 0xC7);
  EXPECT_EQ(c.in(iir), 0xC1);
  c.out(iir, 0x00);
  EXPECT_EQ(c.in(iir), 0x01);
  EXPECT_TRUE(c.line.calls.empty());   // none of this touched the modem control outputs
}

TEST(Uart8250, ClaimsItsEightPortsOnly) {
  struct Case {
    uint16_t base;
    const char* name;
  };
  for (const Case& k : {Case{Uart8250::com1_base_port, "COM1"}, Case{Uart8250::com2_base_port, "COM2"}}) {
    PortBus bus;
    Uart8250 uart(k.base, k.name);
    bus.attach(uart.base_port(), uart.last_port(), &uart);
    EXPECT_EQ(uart.last_port(), k.base + 7);
    bus.write(static_cast<uint16_t>(k.base + scr), 0x42, 0);
    EXPECT_EQ(bus.read(static_cast<uint16_t>(k.base + scr), 0), 0x42) << k.name;
    EXPECT_EQ(bus.read(static_cast<uint16_t>(k.base + lsr), 0), 0x60) << k.name;
    EXPECT_EQ(bus.read(static_cast<uint16_t>(k.base - 1), 0), 0xFF) << k.name;
    EXPECT_EQ(bus.read(static_cast<uint16_t>(k.base + 8), 0), 0xFF) << k.name;
    // The other port's registers are not this device's.
    const uint16_t other = k.base == 0x3F8 ? 0x2F8 : 0x3F8;
    EXPECT_EQ(bus.read(static_cast<uint16_t>(other + mcr), 0), 0xFF) << k.name;
  }
}

// Push-to-talk as the program does it: read the MCR, set bit 1, write it
// back; later clear bit 1 the same way. The other bits keep their values.
TEST(Uart8250, ReadModifyWriteOfRtsKeysTheLineAtItsMachineTime) {
  struct Case {
    uint16_t base;
    const char* name;
    uint8_t other_bits;   // what the MCR held before
  };
  const Case cases[] = {
      {Uart8250::com1_base_port, "COM1", 0x00},
      {Uart8250::com2_base_port, "COM2", 0x00},
      {Uart8250::com1_base_port, "COM1", 0x0D},   // DTR, OUT1, OUT2
      {Uart8250::com2_base_port, "COM2", 0x09},   // DTR, OUT2
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    PortBus bus;
    Uart8250 uart(k.base, k.name);
    FakeLine line;
    bus.attach(uart.base_port(), uart.last_port(), &uart);
    uart.set_line(&line);
    const uint16_t mcr_port = static_cast<uint16_t>(k.base + mcr);
    bus.write(mcr_port, k.other_bits, 100);
    line.calls.clear();

    bus.write(mcr_port, static_cast<uint8_t>(bus.read(mcr_port, 2000) | 0x02), 2001);
    EXPECT_EQ(bus.read(mcr_port, 2002), k.other_bits | 0x02);
    EXPECT_TRUE(uart.rts());
    bus.write(mcr_port, static_cast<uint8_t>(bus.read(mcr_port, 90000) & 0xFD), 90001);
    EXPECT_EQ(bus.read(mcr_port, 90002), k.other_bits);
    EXPECT_FALSE(uart.rts());

    // Only RTS moved: DTR was not switched again.
    const std::vector<FakeLine::Call> want = {{'R', true, 2001}, {'R', false, 90001}};
    EXPECT_EQ(line.calls, want);
    ASSERT_EQ(uart.rts_changes().size(), 2u);
    EXPECT_EQ(uart.rts_changes()[0].time_cycles, 2001);
    EXPECT_EQ(uart.rts_changes()[0].port, k.name);
    EXPECT_TRUE(uart.rts_changes()[0].on);
    EXPECT_EQ(uart.rts_changes()[1].time_cycles, 90001);
    EXPECT_EQ(uart.rts_changes()[1].port, k.name);
    EXPECT_FALSE(uart.rts_changes()[1].on);
    EXPECT_EQ(uart.rts_changes_not_recorded(), 0u);
  }
}

TEST(Uart8250, EachOutputGoesToTheLineOnlyWhenItChanges) {
  Com1 c;
  struct Step {
    uint8_t mcr;
    std::vector<FakeLine::Call> calls;   // what the write sends to the line
  };
  const Step steps[] = {
      {0x01, {{'D', true, 10}}},
      {0x01, {}},                                   // the same again: nothing
      {0x03, {{'R', true, 30}}},
      {0x0F, {}},                                   // OUT1 and OUT2 stay inside the UART
      {0x00, {{'D', false, 50}, {'R', false, 50}}},
      {0x02, {{'R', true, 60}}},
      {0x01, {{'D', true, 70}, {'R', false, 70}}},
  };
  int64_t t = 10;
  for (const Step& s : steps) {
    c.line.calls.clear();
    c.out(mcr, s.mcr, t);
    EXPECT_EQ(c.line.calls, s.calls) << "MCR " << int(s.mcr) << " at " << t;
    EXPECT_EQ(c.uart.dtr(), (s.mcr & 1) != 0);
    EXPECT_EQ(c.uart.rts(), (s.mcr & 2) != 0);
    t += 10;
  }
  EXPECT_EQ(c.uart.rts_changes().size(), 4u);
}

TEST(Uart8250, WithoutALineTheRegistersAndTheRecordStillWork) {
  PortBus bus;
  Uart8250 uart(Uart8250::com2_base_port, "COM2");
  bus.attach(uart.base_port(), uart.last_port(), &uart);
  bus.write(0x2FC, 0x03, 5);
  EXPECT_EQ(bus.read(0x2FC, 6), 0x03);
  EXPECT_EQ(bus.read(0x2FE, 7), 0x00);   // no inputs
  EXPECT_TRUE(uart.rts());
  ASSERT_EQ(uart.rts_changes().size(), 1u);
  EXPECT_EQ(uart.rts_changes()[0].time_cycles, 5);

  // A line attached later is brought to the outputs' state.
  FakeLine line;
  uart.set_line(&line, 40);
  const std::vector<FakeLine::Call> want = {{'D', true, 40}, {'R', true, 40}};
  EXPECT_EQ(line.calls, want);
  EXPECT_EQ(uart.rts_changes().size(), 1u);   // RTS did not change
}

TEST(Uart8250, LoopbackHoldsTheOutputsOffAndShowsTheMcrInTheMsr) {
  Com1 c;
  c.out(mcr, 0x03, 100);   // DTR and RTS on
  c.line.calls.clear();

  // The usual test for a UART's presence: loopback with everything off, then everything on.
  c.out(mcr, 0x10, 200);
  EXPECT_EQ(c.in(msr) & 0xF0, 0x00);
  c.out(mcr, 0x1F, 300);
  EXPECT_EQ(c.in(msr) & 0xF0, 0xF0);
  EXPECT_EQ(c.in(mcr), 0x1F);
  // The line lost both outputs on entering loopback and kept them off.
  const std::vector<FakeLine::Call> entering = {{'D', false, 200}, {'R', false, 200}};
  EXPECT_EQ(c.line.calls, entering);
  EXPECT_FALSE(c.uart.rts());
  EXPECT_EQ(c.line.input_reads, 0);   // the line's inputs are not looked at in loopback

  // Each output shows on its own input: RTS->CTS, DTR->DSR, OUT1->RI, OUT2->DCD.
  struct Case {
    uint8_t mcr, msr_inputs;
  };
  const Case cases[] = {{0x12, 0x10}, {0x11, 0x20}, {0x14, 0x40}, {0x18, 0x80}, {0x1F, 0xF0}, {0x10, 0x00}};
  for (const Case& k : cases) {
    c.out(mcr, k.mcr, 400);
    EXPECT_EQ(c.in(msr) & 0xF0, k.msr_inputs) << "MCR " << int(k.mcr);
  }
  EXPECT_EQ(c.line.calls, entering);

  // The change bits follow as on the chip: CTS, DSR and DCD on any change, RI when it goes off.
  c.in(msr);   // clears them
  c.out(mcr, 0x1F, 500);
  EXPECT_EQ(c.in(msr), 0xF0 | 0x0B);   // RI came on: no change bit for it
  EXPECT_EQ(c.in(msr), 0xF0);          // reading cleared them
  c.out(mcr, 0x10, 510);
  EXPECT_EQ(c.in(msr), 0x0F);          // all off; RI's trailing edge counted
  c.out(mcr, 0x12, 520);
  c.out(mcr, 0x10, 530);               // CTS on and off again between two reads
  EXPECT_EQ(c.in(msr), 0x01);

  // Leaving loopback gives the line the outputs the MCR holds.
  c.line.calls.clear();
  c.out(mcr, 0x02, 600);
  const std::vector<FakeLine::Call> leaving = {{'R', true, 600}};
  EXPECT_EQ(c.line.calls, leaving);
  EXPECT_TRUE(c.uart.rts());

  ASSERT_EQ(c.uart.rts_changes().size(), 3u);
  EXPECT_EQ(c.uart.rts_changes()[1].time_cycles, 200);
  EXPECT_FALSE(c.uart.rts_changes()[1].on);
  EXPECT_EQ(c.uart.rts_changes()[2].time_cycles, 600);
  EXPECT_TRUE(c.uart.rts_changes()[2].on);
}

TEST(Uart8250, ModemStatusShowsTheLineInputsAndTheirChanges) {
  Com1 c;
  struct Step {
    ModemInputs in;
    uint8_t msr;
  };
  const Step steps[] = {
      {{false, false, false, false}, 0x00},
      {{true, false, false, false}, 0x11},    // CTS on
      {{true, false, false, false}, 0x10},    // no change since the last read
      {{true, true, false, true}, 0xB0 | 0x0A},
      {{true, true, true, true}, 0xF0},       // RI on: no change bit
      {{true, true, false, true}, 0xB4},      // RI off: its trailing edge
      {{false, false, false, false}, 0x0B},
  };
  for (const Step& s : steps) {
    c.line.inputs = s.in;
    EXPECT_EQ(c.in(msr), s.msr) << "cts " << s.in.cts << " dsr " << s.in.dsr << " ri " << s.in.ri << " dcd "
                                << s.in.dcd;
  }
  // A line that cannot read its inputs shows them all off.
  c.line.inputs = ModemInputs{true, true, true, true};
  c.in(msr);
  c.line.inputs = std::nullopt;
  EXPECT_EQ(c.in(msr), 0x0F);
  EXPECT_EQ(c.in(msr), 0x00);
}

TEST(Uart8250, InterruptIdentificationShowsWhatWouldBePending) {
  Com1 c;
  // Enabling the transmitter interrupt with the holding register empty raises it;
  // reading IIR as its source clears it; the next byte sent raises it again.
  c.out(ier, 0x02);
  EXPECT_EQ(c.in(iir), 0x02);
  EXPECT_EQ(c.in(iir), 0x01);
  c.out(rbr, 'x');
  c.out(iir, 0x01);   // FIFOs on
  EXPECT_EQ(c.in(iir), 0xC2);
  EXPECT_EQ(c.in(iir), 0xC1);
  c.out(iir, 0x00);

  // A byte sent with the interrupt disabled shows nothing until it is enabled.
  c.out(ier, 0x00);
  c.out(rbr, 'y');
  EXPECT_EQ(c.in(iir), 0x01);

  // Modem status: pending while a change bit is set, cleared by reading the MSR.
  c.out(ier, 0x08);
  EXPECT_EQ(c.in(iir), 0x01);
  c.line.inputs = ModemInputs{false, true, false, false};
  EXPECT_EQ(c.in(iir), 0x00);
  EXPECT_EQ(c.in(iir), 0x00);   // reading IIR does not clear it
  EXPECT_EQ(c.in(msr), 0x22);
  EXPECT_EQ(c.in(iir), 0x01);

  // The transmitter outranks the modem status.
  c.out(ier, 0x0A);
  c.line.inputs = ModemInputs{};
  EXPECT_EQ(c.in(iir), 0x02);
  EXPECT_EQ(c.in(iir), 0x00);
  c.in(msr);
  EXPECT_EQ(c.in(iir), 0x01);
}

TEST(Uart8250, RecordKeepsTheFirstChangesAndCountsTheRest) {
  Com1 c;
  const size_t extra = 7;
  const size_t total = Uart8250::max_recorded_rts_changes + extra;
  for (size_t i = 0; i < total; ++i) c.out(mcr, (i % 2 == 0) ? 0x02 : 0x00, static_cast<int64_t>(10 * i + 3));
  const auto& record = c.uart.rts_changes();
  ASSERT_EQ(record.size(), Uart8250::max_recorded_rts_changes);
  EXPECT_EQ(c.uart.rts_changes_not_recorded(), extra);
  EXPECT_EQ(record.front().time_cycles, 3);
  EXPECT_TRUE(record.front().on);
  EXPECT_EQ(record.back().time_cycles, static_cast<int64_t>(10 * (Uart8250::max_recorded_rts_changes - 1) + 3));
  EXPECT_FALSE(record.back().on);
  // The state and the line follow every change, recorded or not.
  EXPECT_TRUE(c.uart.rts());   // the last write, number total - 1 (even), set it
  EXPECT_EQ(c.line.calls.size(), total);
  EXPECT_EQ(c.line.calls.back(), (FakeLine::Call{'R', true, static_cast<int64_t>(10 * (total - 1) + 3)}));
}

}  // namespace
