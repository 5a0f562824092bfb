#pragma once
// The I/O port bus: devices claim port ranges; unclaimed ports read 0xFF.
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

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

class PortBus {
 public:
  PortBus();
  // Claims ports first..last (inclusive). A later claim overrides an earlier one.
  void attach(uint16_t first, uint16_t last, PortDevice* device);
  void detach(PortDevice* device);

  uint8_t read(uint16_t port, int64_t now_cycles) {
    PortDevice* device = port < decoded_ports ? map_[port] : nullptr;
    const uint8_t value = device ? device->read_port(port, now_cycles) : 0xFF;
    if (observer_) [[unlikely]] observe(PortAccess{now_cycles, port, value, false});
    return value;
  }
  void write(uint16_t port, uint8_t value, int64_t now_cycles) {
    if (observer_) [[unlikely]] observe(PortAccess{now_cycles, port, value, true});
    PortDevice* device = port < decoded_ports ? map_[port] : nullptr;
    if (device) device->write_port(port, value, now_cycles);
  }

  // A recording bus for tests: every access is passed to the observer.
  void set_observer(std::function<void(const PortAccess&)> observer) { observer_ = std::move(observer); }

 private:
  // Out of line, so that an access with no observer needs no call frame.
  [[gnu::noinline, gnu::cold]] void observe(const PortAccess& access) { observer_(access); }

  // ISA cards decode ports below 0x400; higher ports are unclaimed.
  static constexpr unsigned decoded_ports = 0x400;
  std::array<PortDevice*, decoded_ports> map_{};
  std::function<void(const PortAccess&)> observer_;
};

}  // namespace machine
