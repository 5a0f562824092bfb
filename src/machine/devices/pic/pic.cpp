#include "machine/devices/pic/pic.h"

namespace machine {

uint8_t Pic::read_port(uint16_t port, int64_t) {
  if (port == mask_port) return imr_;
  return irr_;
}

void Pic::write_port(uint16_t port, uint8_t value, int64_t) {
  if (port == mask_port) {
    imr_ = value;
    return;
  }
  if (value == non_specific_eoi) {
    // Clears the highest-priority in-service bit.
    for (int irq = 0; irq < 8; ++irq) {
      if ((isr_ >> irq) & 1) {
        isr_ = static_cast<uint8_t>(isr_ & ~(1u << irq));
        ++eoi_count_;
        break;
      }
    }
  }
}

int Pic::highest_deliverable() const {
  for (int irq = 0; irq < 8; ++irq) {
    const uint8_t bit = static_cast<uint8_t>(1u << irq);
    if (isr_ & bit) return -1;   // a request of equal or higher priority is being served
    if ((irr_ & bit) && !(imr_ & bit)) return irq;
  }
  return -1;
}

}  // namespace machine
