// The serial line with no device: one line of text per RTS change, at the
// machine time of the change; DTR and repeated states print nothing.
#include "machine/frontends/logging_serial_line.h"

#include <gtest/gtest.h>

#include <string>

#include "machine/core/clock.h"
#include "machine/core/port_bus.h"
#include "machine/devices/serial/uart8250.h"
#include "memory_stream.h"

namespace {

using test_support::MemoryStream;
using machine::cycles_from_seconds;

TEST(LoggingSerialLine, EachRtsChangeIsOneLineWithItsTime) {
  MemoryStream out;
  ASSERT_NE(out.file(), nullptr);
  machine::LoggingSerialLine line("COM1", out.file());
  struct Step {
    char output;
    bool on;
    double at_s;
    const char* printed;
  };
  const Step steps[] = {
      {'R', true, 2.001, "feldhell: COM1 RTS on at 2.001 s\n"},
      {'D', true, 2.5, ""},
      {'R', true, 2.6, ""},   // no change
      {'R', false, 63.25, "feldhell: COM1 RTS off at 63.250 s\n"},
      {'D', false, 64, ""},
      {'R', false, 65, ""},
      {'R', true, 0.0004, "feldhell: COM1 RTS on at 0.000 s\n"},
      {'R', false, 3600.0004, "feldhell: COM1 RTS off at 3600.000 s\n"},
  };
  std::string expected;
  for (const Step& s : steps) {
    if (s.output == 'R')
      line.set_rts(s.on, cycles_from_seconds(s.at_s));
    else
      line.set_dtr(s.on, cycles_from_seconds(s.at_s));
    expected += s.printed;
    EXPECT_EQ(out.text(), expected) << s.output << " " << s.on << " at " << s.at_s;
  }
  EXPECT_FALSE(line.modem_inputs().has_value());
  EXPECT_NE(line.name().find("COM1"), std::string::npos);
}

TEST(LoggingSerialLine, ShowsWhatTheProgramDoesToTheModemControlRegister) {
  MemoryStream out;
  ASSERT_NE(out.file(), nullptr);
  machine::PortBus bus;
  machine::Uart8250 uart(machine::Uart8250::com2_base_port, "COM2");
  machine::LoggingSerialLine line("COM2", out.file());
  bus.attach(uart.base_port(), uart.last_port(), &uart);
  uart.set_line(&line);
  const int64_t on_at = cycles_from_seconds(1.5), back_at = cycles_from_seconds(12.25), off_at = cycles_from_seconds(13);
  bus.write(0x2FC, 0x01, 10);   // DTR: not shown
  bus.write(0x2FC, static_cast<uint8_t>(bus.read(0x2FC, on_at - 1) | 0x02), on_at);
  bus.write(0x2FC, 0x13, on_at + 100);                // loopback holds RTS off on the line
  bus.write(0x2FC, 0x03, back_at);                    // out of loopback with RTS set
  bus.write(0x2FC, static_cast<uint8_t>(bus.read(0x2FC, off_at - 1) & 0xFD), off_at);
  bus.write(0x2FC, 0x00, off_at + 1000);              // DTR off: not shown
  EXPECT_EQ(out.text(),
            "feldhell: COM2 RTS on at 1.500 s\n"
            "feldhell: COM2 RTS off at 1.500 s\n"
            "feldhell: COM2 RTS on at 12.250 s\n"
            "feldhell: COM2 RTS off at 13.000 s\n");
}

}  // namespace
