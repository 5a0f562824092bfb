#include "machine/devices/pic/pic.h"

namespace machine {

uint8_t Pic::read_port(uint16_t port, int64_t) {
  if (port == mask_port) return imr_;
  return requests_.latched;
}

void Pic::write_port(uint16_t port, uint8_t value, int64_t) {
  if (port == mask_port) {
    imr_ = value;
  } else if (value == non_specific_eoi && isr_) {
    // Clears the highest-priority (lowest) in-service bit.
    isr_ = static_cast<uint8_t>(isr_ & (isr_ - 1));
    ++eoi_count_;
  }
  timeline_.interrupts_changed();
}
}  // namespace machine
