/*
 * Serves the controller's two ports, through read_port and write_port or the direct entries that
 * attach_to registers. Writes change the in-service bits or the mask, leave latched requests
 * alone, then notify the timeline.
 */
#include "machine/devices/pic/pic.h"

namespace machine {

uint8_t Pic::read_port(uint16_t port, int64_t now_cycles) {
  return port == mask_port ? read_mask(now_cycles) : read_requests(now_cycles);
}

void Pic::write_port(uint16_t port, uint8_t value, int64_t now_cycles) {
  if (port == mask_port)
    write_mask(value, now_cycles);
  else
    write_command(value, now_cycles);
}

void Pic::write_command(uint8_t value, int64_t) {
  // With isr_ 0x05, 0x05 & 0x04 leaves 0x04: IRQ 0 ends and IRQ 2 stays in service. With nothing
  // in service, the command is not counted.
  if (value == non_specific_eoi && isr_) {
    // Clears the highest-priority (lowest) in-service bit.
    isr_ = static_cast<uint8_t>(isr_ & (isr_ - 1));
    ++eoi_count_;
  }
  timeline_.interrupts_changed();
}

void Pic::write_mask(uint8_t value, int64_t) {
  imr_ = value;
  timeline_.interrupts_changed();
}

void Pic::attach_to(PortBus& bus) {
  bus.attach_port(command_port, this, &port_reader<Pic, &Pic::read_requests>, &port_writer<Pic, &Pic::write_command>);
  bus.attach_port(mask_port, this, &port_reader<Pic, &Pic::read_mask>, &port_writer<Pic, &Pic::write_mask>);
}

}  // namespace machine
