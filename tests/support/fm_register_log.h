#pragma once
// Records the FM synthesizer's register writes (register number at 0x388,
// then the value at 0x389) and its status reads, from the machine's port bus.
#include <cstdint>
#include <utility>
#include <vector>

#include "machine/pc.h"

struct FmRegisterLog {
  struct Write {
    uint8_t reg;
    uint8_t value;
    bool operator==(const Write&) const = default;
  };

  explicit FmRegisterLog(machine::Pc& m) : machine_(m) {
    m.core().bus().set_observer([this](const machine::PortAccess& a) {
      if (a.port != 0x388 && a.port != 0x389) return;
      accesses.push_back(a);
      if (a.is_write && a.port == 0x388) selected = a.value;
      if (a.is_write && a.port == 0x389) writes.push_back({selected, a.value});
      if (!a.is_write && a.port == 0x388) ++status_reads;
    });
  }
  ~FmRegisterLog() { machine_.core().bus().set_observer(nullptr); }

  void clear() {
    writes.clear();
    accesses.clear();
    status_reads = 0;
  }

  std::vector<Write> writes;
  std::vector<machine::PortAccess> accesses;
  int status_reads = 0;
  uint8_t selected = 0;

 private:
  machine::Pc& machine_;
};
