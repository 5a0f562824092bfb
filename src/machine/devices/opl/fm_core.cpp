#include "machine/devices/opl/fm_core.h"

namespace machine {

bool fm_is_channel(const opl3_chip& c, const opl3_channel* p) {
  const int64_t at = fm_chip_offset(c, p);
  const auto channels = static_cast<int64_t>(offsetof(opl3_chip, channel));
  return at >= channels && at < channels + static_cast<int64_t>(sizeof c.channel) &&
         (at - channels) % static_cast<int64_t>(sizeof(opl3_channel)) == 0;
}

int fm_slot_of_out(const opl3_chip& chip, const Bit16s* p) {
  const int64_t at = fm_chip_offset(chip, p);
  const auto slots = static_cast<int64_t>(offsetof(opl3_chip, slot));
  if (at < slots || at >= slots + static_cast<int64_t>(sizeof chip.slot)) return -1;
  const int64_t in_slots = at - slots;
  if (in_slots % static_cast<int64_t>(sizeof(opl3_slot)) != static_cast<int64_t>(offsetof(opl3_slot, out))) return -1;
  return static_cast<int>(in_slots / static_cast<int64_t>(sizeof(opl3_slot)));
}

namespace {
// The frequency multipliers, doubled: 1/2, 1, 2 .. 10, 10, 12, 12, 15, 15.
constexpr uint8_t mult_x2[16] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20, 24, 24, 30, 30};
}  // namespace

uint32_t fm_phase_step(const opl3_slot& s, uint8_t vibpos, uint8_t vibshift) {
  uint16_t f_num = s.channel->f_num;
  if (s.reg_vib) {
    int8_t range = static_cast<int8_t>((f_num >> 7) & 7);
    if (!(vibpos & 3))
      range = 0;
    else if (vibpos & 1)
      range >>= 1;
    range >>= vibshift;
    if (vibpos & 4) range = static_cast<int8_t>(-range);
    f_num = static_cast<uint16_t>(f_num + range);
  }
  const uint32_t base = static_cast<uint32_t>(f_num << s.channel->block) >> 1;
  return (base * mult_x2[s.reg_mult & 0x0F]) >> 1;
}

}  // namespace machine
