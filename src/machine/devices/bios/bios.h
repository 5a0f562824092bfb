#pragma once
// The BIOS's interrupt-8 routine, found in the vector table at power-on: it
// counts the day's ticks (rolling over at midnight, as the BIOS does) and
// sends the end of interrupt to the 8259.
#include <cstdint>

#include "machine/core/core.h"

namespace machine {

class Bios : public RomRoutine {
 public:
  static constexpr uint32_t ticks_per_day = 0x1800B0;

  // Puts the routine's entry point into vector 8 of the core. The day's tick
  // count starts at start_ticks (taken modulo a day): the time of day the
  // machine was switched on.
  explicit Bios(Core& core, uint32_t start_ticks = 0);

  // The routine itself: counts the tick and sends the end of interrupt.
  void run() override;
  uint32_t tick_count() const { return tick_count_; }
  bool midnight_passed() const { return midnight_; }
  uint64_t timer_interrupts() const { return timer_interrupts_; }
  // The entry point the vector held at power-on.
  InterruptHandler int8_entry() const { return int8_entry_; }

 private:
  Core& core_;
  InterruptHandler int8_entry_ = nullptr;
  uint32_t tick_count_ = 0;
  bool midnight_ = false;
  uint64_t timer_interrupts_ = 0;
};

}  // namespace machine
