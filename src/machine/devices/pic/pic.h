#pragma once
// 8259 interrupt controller, as far as IRQ 0 needs it: request and in-service
// bits, the mask register, and the non-specific end of interrupt at port 0x20.
#include <cstdint>

#include "machine/core/device_interfaces.h"
#include "machine/core/port_bus.h"

namespace machine {

// The ports and the one command the machine uses.
inline constexpr uint16_t pic_command_port = 0x20;   // write: OCW2 (end of interrupt); read: request register
inline constexpr uint16_t pic_mask_port = 0x21;      // the interrupt mask register
// OCW2:
//   xxx----- 001 = non-specific end of interrupt: clears the highest in-service bit
inline constexpr uint8_t pic_non_specific_eoi = 0x20;

class Pic : public InterruptController, public PortDevice {
 public:
  static constexpr uint16_t command_port = pic_command_port;
  static constexpr uint16_t mask_port = pic_mask_port;
  static constexpr uint8_t non_specific_eoi = pic_non_specific_eoi;

  // An end of interrupt or a mask change may make a request deliverable.
  explicit Pic(Timeline& timeline) : timeline_(timeline) {}

  uint8_t read_port(uint16_t port, int64_t now_cycles) override;
  void write_port(uint16_t port, uint8_t value, int64_t now_cycles) override;
  // Claims the two ports, each with its own entries (an end of interrupt
  // follows every request).
  void attach_to(PortBus& bus);

  InterruptRequests& requests() override { return requests_; }
  // A request that comes while the same one is still pending is lost, as on the chip.
  // Returns false when it was lost.
  bool raise(int irq) {
    const uint64_t lost_before = requests_.lost;
    InterruptLine(*this, irq).raise();
    return requests_.lost == lost_before;
  }
  // The highest-priority request that is unmasked and not blocked by one in service.
  int take_request() override {
    const int irq = deliverable();
    if (irq >= 0) acknowledge(irq);
    return irq;
  }
  int deliverable() const {
    const unsigned asking = requests_.latched & ~imr_ & 0xFFu;
    if (!asking) return -1;   // the common case
    const int irq = __builtin_ctz(asking);
    // Blocked while a request of equal or higher priority is being served.
    return (isr_ & ((2u << irq) - 1)) ? -1 : irq;
  }
  // The CPU takes the interrupt: request -> in service.
  void acknowledge(int irq) {
    const uint8_t bit = static_cast<uint8_t>(1u << irq);
    requests_.latched = static_cast<uint8_t>(requests_.latched & ~bit);
    isr_ |= bit;
  }
  bool in_service(int irq) const { return (isr_ >> irq) & 1; }
  uint8_t read_requests(int64_t) { return requests_.latched; }
  uint8_t read_mask(int64_t) { return imr_; }
  void write_command(uint8_t value, int64_t now_cycles);
  void write_mask(uint8_t value, int64_t now_cycles);
  uint64_t lost_requests() const { return requests_.lost; }
  uint64_t end_of_interrupts() const { return eoi_count_; }

 private:
  Timeline& timeline_;
  InterruptRequests requests_;   // the request register and the requests lost
  uint8_t isr_ = 0;
  uint8_t imr_ = 0;   // the BIOS leaves IRQ 0 and 1 unmasked
  uint64_t eoi_count_ = 0;
};

}  // namespace machine
