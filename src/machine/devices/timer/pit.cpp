/*
 * Models the timer by arithmetic on the cycle clock instead of ticking: a completed divisor write
 * stores the divisor and its load cycle, and a read derives the count from those two. A command
 * write sets how the following data bytes are paired, so it comes before them. Loading counter 0
 * also restarts the train of interrupt requests.
 */
#include "machine/devices/timer/pit.h"

namespace machine {

Pit::Pit(Timeline& timeline, InterruptLine irq0) : timeline_(timeline) {
  // The BIOS set the standard divisor at power-on.
  irq0_.next_cycles = 65536;
  irq0_.period_cycles = 65536;
  irq0_.line = irq0;
}

uint16_t Pit::current_count(int index, int64_t now_cycles) const {
  const int64_t period = divisor_[index] == 0 ? 65536 : divisor_[index];
  // A divisor of 1000 loaded at cycle 500 and read at 2700 gives elapsed 200 and count 800. On an
  // exact multiple the full divisor is returned, and 65536 wraps to 0 in 16 bits.
  const int64_t elapsed = (now_cycles - loaded_at_cycles_[index]) % period;
  return static_cast<uint16_t>(period - elapsed);
}

uint8_t Pit::read_port(uint16_t port, int64_t now_cycles) {
  if (port == speaker_gate_port) return speaker_gate_;
  if (port == command_port) return 0xFF;
  const int index = port - counter0_port;
  if (index == 1) return 0xFF;   // counter 1 (memory refresh) is not modelled
  const uint16_t count = latched_[index] ? latch_value_[index] : current_count(index, now_cycles);
  const uint8_t low = static_cast<uint8_t>(count), high = static_cast<uint8_t>(count >> 8);
  switch (access_mode_[index]) {
    case 1: latched_[index] = false; return low;
    case 2: latched_[index] = false; return high;
    default: {
      const bool high_now = read_high_next_[index];
      read_high_next_[index] = !high_now;
      // The latch is held until the high byte is read, so both halves come from one count.
      if (high_now) latched_[index] = false;
      return high_now ? high : low;
    }
  }
}

void Pit::write_port(uint16_t port, uint8_t value, int64_t now_cycles) {
  if (port == speaker_gate_port) {
    speaker_gate_ = value;
    return;
  }
  if (port == command_port) {
    // Command byte:
    //   xx------ counter select (3 = read-back, not modelled)
    //   --xx---- access: 0 latch, 1 low byte, 2 high byte, 3 low then high
    //   ----xxx- mode
    //   -------x BCD
    const int index = value >> 6;
    if (index == 3 || index == 1) return;
    const uint8_t access = (value >> 4) & 3;
    if (access == 0) {
      latch_value_[index] = current_count(index, now_cycles);
      latched_[index] = true;
      read_high_next_[index] = false;
      return;
    }
    access_mode_[index] = access;
    last_command_[index] = value;
    // Drops a half-written pair, so the next data byte in low-then-high access counts as the low
    // one.
    loading_[index] = Loading{};
    read_high_next_[index] = false;
    return;
  }
  const int index = port - counter0_port;
  if (index == 1) return;
  bool complete = false;
  uint16_t divisor = divisor_[index];
  switch (access_mode_[index]) {
    case 1: divisor = value; complete = true; break;
    case 2: divisor = static_cast<uint16_t>(value << 8); complete = true; break;
    default:
      if (!loading_[index].expect_high) {
        loading_[index].low = value;
        loading_[index].expect_high = true;
      } else {
        // Low 0x34 then high 0x12 make 0x1234; until the high byte arrives the old divisor stays
        // in force.
        divisor = static_cast<uint16_t>(loading_[index].low | (value << 8));
        loading_[index].expect_high = false;
        complete = true;
      }
  }
  if (!complete) return;
  divisor_[index] = divisor;
  loaded_at_cycles_[index] = now_cycles;
  if (index == 0) {
    irq0_.period_cycles = counter0_period_cycles();
    // The next request falls one full new period after this write, whatever was left of the old
    // one.
    irq0_.next_cycles = now_cycles + irq0_.period_cycles;
    timeline_.schedule_changed();
  }
}

}  // namespace machine
