#include "machine/devices/opl/fm_core.h"

namespace machine {

int fm_slot_of_out(const opl3_chip& chip, const Bit16s* p) {
  const int64_t at = fm_chip_offset(chip, p);
  const auto slots = static_cast<int64_t>(offsetof(opl3_chip, slot));
  if (at < slots || at >= slots + static_cast<int64_t>(sizeof chip.slot)) return -1;
  const int64_t in_slots = at - slots;
  if (in_slots % static_cast<int64_t>(sizeof(opl3_slot)) != static_cast<int64_t>(offsetof(opl3_slot, out))) return -1;
  return static_cast<int>(in_slots / static_cast<int64_t>(sizeof(opl3_slot)));
}

}  // namespace machine
