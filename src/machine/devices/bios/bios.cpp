#include "machine/devices/bios/bios.h"

#include "machine/devices/pic/pic.h"

namespace machine {

Bios::Bios(Core& core, uint32_t start_ticks)
    : core_(core), int8_entry_(core.rom_entry(*this)), tick_count_(start_ticks % ticks_per_day) {
  core_.set_vector(8, int8_entry_);
}

void Bios::run() {
  core_.advance(runtime_call_cycles);
  ++timer_interrupts_;
  if (++tick_count_ >= ticks_per_day) {
    tick_count_ = 0;
    midnight_ = true;
  }
  core_.port_out(pic_command_port, pic_non_specific_eoi);
}

}  // namespace machine
