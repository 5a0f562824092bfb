#pragma once
// 8254 programmable interval timer: counter 0 (the system timer, IRQ 0) and
// counter 2 (the speaker), command port 0x43. Port 0x61's speaker gate bits
// are kept here too, since they only matter together with counter 2.
#include <cstdint>

#include "machine/core/device_interfaces.h"
#include "machine/core/port_bus.h"

namespace machine {

class Pit : public PortDevice {
 public:
  static constexpr uint16_t counter0_port = 0x40;
  static constexpr uint16_t counter2_port = 0x42;
  static constexpr uint16_t command_port = 0x43;
  static constexpr uint16_t speaker_gate_port = 0x61;

  // Counter 0's output drives irq0 (a train of requests the core runs); a new
  // divisor for it moves the timeline's events.
  Pit(Timeline& timeline, InterruptLine irq0);
  // Counter 0's requests, for the core to run.
  PeriodicRequest& irq0_requests() { return irq0_; }

  uint8_t read_port(uint16_t port, int64_t now_cycles) override;
  void write_port(uint16_t port, uint8_t value, int64_t now_cycles) override;

  // Counter 0 raises IRQ 0 every divisor cycles from the moment it was programmed.
  int64_t next_irq0_cycles() const { return irq0_.next_cycles; }
  uint32_t counter0_period_cycles() const { return divisor_[0] == 0 ? 65536u : divisor_[0]; }
  uint32_t counter0_divisor() const { return counter0_period_cycles(); }   // 65536 for the standard rate
  uint16_t counter2_divisor() const { return divisor_[2]; }
  uint8_t counter2_mode_command() const { return last_command_[2]; }
  uint8_t speaker_gate() const { return speaker_gate_; }

 private:
  struct Loading {
    bool expect_high = false;
    uint8_t low = 0;
  };
  uint16_t current_count(int index, int64_t now_cycles) const;

  Timeline& timeline_;
  PeriodicRequest irq0_;

  uint16_t divisor_[3] = {0, 0, 0};   // 0 means 65536
  int64_t loaded_at_cycles_[3] = {0, 0, 0};
  uint8_t last_command_[3] = {0x36, 0x76, 0xB6};
  uint8_t access_mode_[3] = {3, 3, 3};   // 1 low byte, 2 high byte, 3 low then high
  Loading loading_[3];
  bool latched_[3] = {false, false, false};
  uint16_t latch_value_[3] = {0, 0, 0};
  bool read_high_next_[3] = {false, false, false};
  uint8_t speaker_gate_ = 0;
};

}  // namespace machine
