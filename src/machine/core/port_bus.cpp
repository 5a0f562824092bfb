/*
 * Keeps two layers of tables: handlers_ records who serves each port, and reads_ and writes_ hold
 * what an access really calls. Attaching, detaching and setting an observer change the first layer
 * or the observer, then refresh_dispatch rebuilds the second.
 */
#include "machine/core/port_bus.h"

namespace machine {

namespace {
uint8_t read_nothing(void*, uint16_t, int64_t) { return 0xFF; }
void write_nothing(void*, uint16_t, uint8_t, int64_t) {}
uint8_t read_through_device(void* device, uint16_t port, int64_t now_cycles) {
  // The cast is exact because attach stored a PortDevice pointer; owners given to attach_port have
  // their own functions and do not come here.
  return static_cast<PortDevice*>(device)->read_port(port, now_cycles);
}
void write_through_device(void* device, uint16_t port, uint8_t value, int64_t now_cycles) {
  static_cast<PortDevice*>(device)->write_port(port, value, now_cycles);
}
}  // namespace

const PortHandlers PortBus::unclaimed_{&read_nothing, &write_nothing, nullptr};

PortBus::PortBus() {
  handlers_.fill(unclaimed_);
  refresh_dispatch();
}

// A null device releases the range. Ports beyond the decoded ones are skipped silently.
void PortBus::attach(uint16_t first, uint16_t last, PortDevice* device) {
  for (unsigned p = first; p <= last && p < decoded_ports; ++p)
    handlers_[p] = device ? PortHandlers{&read_through_device, &write_through_device, device} : unclaimed_;
  refresh_dispatch();
}

void PortBus::attach_port(uint16_t port, void* owner, PortHandlers::Reader read, PortHandlers::Writer write) {
  if (port >= decoded_ports) return;
  handlers_[port] = PortHandlers{read ? read : &read_nothing, write ? write : &write_nothing, owner};
  refresh_dispatch();
}

void PortBus::detach_owner(const void* owner) {
  // Compares addresses, so owner must be the same pointer that was given when claiming.
  for (auto& h : handlers_)
    if (h.device == owner) h = unclaimed_;
  refresh_dispatch();
}

void PortBus::set_observer(std::function<void(const PortAccess&)> observer) {
  observer_ = std::move(observer);
  refresh_dispatch();
}

void PortBus::refresh_dispatch() {
  for (unsigned p = 0; p < decoded_ports; ++p) {
    // handlers_ stays as it is under an observer, so removing the observer brings the direct calls
    // back.
    const PortHandlers h = observer_ ? PortHandlers{&observed_read, &observed_write, this} : handlers_[p];
    reads_[p] = ReadEntry{h.read, h.device};
    writes_[p] = WriteEntry{h.write, h.device};
  }
}

uint8_t PortBus::observed_read(void* bus, uint16_t port, int64_t now_cycles) {
  PortBus& b = *static_cast<PortBus*>(bus);
  const PortHandlers& h = b.handlers_[port];
  // The device is read first, as the observer is told the value; a write is reported before the
  // device acts on it.
  const uint8_t value = h.read(h.device, port, now_cycles);
  b.observer_(PortAccess{now_cycles, port, value, false});
  return value;
}

void PortBus::observed_write(void* bus, uint16_t port, uint8_t value, int64_t now_cycles) {
  PortBus& b = *static_cast<PortBus*>(bus);
  b.observer_(PortAccess{now_cycles, port, value, true});
  const PortHandlers& h = b.handlers_[port];
  h.write(h.device, port, value, now_cycles);
}

}  // namespace machine
