#pragma once
// The I/O port bus: devices claim port ranges; unclaimed ports read 0xFF.
//
// Every decoded port has its own entry in a table: the functions that read
// and write it and the device they act on. A device may give a port
// functions of its own (attach_port), so that an access to a busy register
// goes straight to the code for that register, without a virtual call and
// without the device's own dispatch on the port number; other ports go to
// the device's read_port and write_port.
#include <array>
#include <cstdint>
#include <functional>

namespace machine {

class PortDevice {
 public:
  virtual ~PortDevice() = default;
  // Each access is told the machine time at which it happens.
  virtual uint8_t read_port(uint16_t port, int64_t now_cycles) = 0;
  virtual void write_port(uint16_t port, uint8_t value, int64_t now_cycles) = 0;
};

struct PortAccess {
  int64_t time_cycles = 0;
  uint16_t port = 0;
  uint8_t value = 0;
  bool is_write = false;
};

// What one port's table entry holds.
struct PortHandlers {
  using Reader = uint8_t (*)(void* device, uint16_t port, int64_t now_cycles);
  using Writer = void (*)(void* device, uint16_t port, uint8_t value, int64_t now_cycles);
  Reader read;
  Writer write;
  void* device;   // what the functions are given; the owner for detach()
};

// Entry functions from a device's member functions for one register:
// port_reader<Sb16, &Sb16::read_status>, port_writer<Pic, &Pic::write_command>.
template <class Device, uint8_t (Device::*Read)(int64_t)>
uint8_t port_reader(void* device, uint16_t, int64_t now_cycles) {
  return (static_cast<Device*>(device)->*Read)(now_cycles);
}
template <class Device, void (Device::*Write)(uint8_t, int64_t)>
void port_writer(void* device, uint16_t, uint8_t value, int64_t now_cycles) {
  (static_cast<Device*>(device)->*Write)(value, now_cycles);
}

class PortBus {
 public:
  PortBus();
  // Claims ports first..last (inclusive), served by the device's read_port
  // and write_port. A later claim overrides an earlier one.
  void attach(uint16_t first, uint16_t last, PortDevice* device);
  // Claims one port, served by the given functions (given `owner` as the
  // device); null functions read 0xFF and ignore writes.
  void attach_port(uint16_t port, void* owner, PortHandlers::Reader read, PortHandlers::Writer write);
  // Releases every port claimed by device, or through attach_port by owner.
  void detach(PortDevice* device) { detach_owner(device); }
  void detach_owner(const void* owner);

  uint8_t read(uint16_t port, int64_t now_cycles) {
    if (port >= decoded_ports) [[unlikely]] return 0xFF;
    const ReadEntry& e = reads_[port];
    return e.read(e.device, port, now_cycles);
  }
  void write(uint16_t port, uint8_t value, int64_t now_cycles) {
    if (port >= decoded_ports) [[unlikely]] return;
    const WriteEntry& e = writes_[port];
    e.write(e.device, port, value, now_cycles);
  }

  // A recording bus for tests: every access is passed to the observer. While
  // one is set, every port dispatches through it (the usual accesses pay
  // nothing for the possibility).
  void set_observer(std::function<void(const PortAccess&)> observer);

 private:
  // ISA cards decode ports below 0x400; higher ports are unclaimed.
  static constexpr unsigned decoded_ports = 0x400;

  static uint8_t observed_read(void* bus, uint16_t port, int64_t now_cycles);
  static void observed_write(void* bus, uint16_t port, uint8_t value, int64_t now_cycles);
  void refresh_dispatch();

  // What an access calls (handlers_, or the observer's), split by direction
  // so that an entry is two words.
  struct ReadEntry {
    PortHandlers::Reader read;
    void* device;
  };
  struct WriteEntry {
    PortHandlers::Writer write;
    void* device;
  };

  static const PortHandlers unclaimed_;
  std::array<PortHandlers, decoded_ports> handlers_;   // who serves each port
  std::array<ReadEntry, decoded_ports> reads_;
  std::array<WriteEntry, decoded_ports> writes_;
  std::function<void(const PortAccess&)> observer_;
};

}  // namespace machine
