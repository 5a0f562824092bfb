#pragma once
// The synthesis core's state, as the FM fast path reads and writes it.
//
// The fast path (fm_silence.h, fm_segment_cache.h) mirrors what the core's
// sample generator does with these structures field by field, for the core
// version 1.7.4 as packaged. A core whose structures change may well generate
// differently, so a change in their layout stops the build here: check the
// fast path against the new core (and run the differential tests) before
// updating the figures below.
#include <cstddef>
#include <cstdint>

extern "C" {
#include <adplug/nukedopl.h>
}

namespace machine {

#define FM_CORE_CHANGED "the FM synthesis core's version changed: check the FM fast path against it again"

static_assert(sizeof(void*) == 8, "the FM core's layout below is the one with 64-bit pointers");
static_assert(sizeof(opl3_slot) == 80, FM_CORE_CHANGED);
static_assert(sizeof(opl3_channel) == 80, FM_CORE_CHANGED);
static_assert(sizeof(opl3_writebuf) == 16, FM_CORE_CHANGED);
static_assert(sizeof(opl3_chip) == 20776, FM_CORE_CHANGED);
static_assert(offsetof(opl3_slot, out) == 16 && offsetof(opl3_slot, fbmod) == 18 && offsetof(opl3_slot, mod) == 24 &&
                  offsetof(opl3_slot, prout) == 32 && offsetof(opl3_slot, eg_rout) == 34 &&
                  offsetof(opl3_slot, eg_out) == 36 && offsetof(opl3_slot, eg_inc) == 38 &&
                  offsetof(opl3_slot, eg_gen) == 39 && offsetof(opl3_slot, eg_rate) == 40 &&
                  offsetof(opl3_slot, trem) == 48 && offsetof(opl3_slot, reg_vib) == 56 &&
                  offsetof(opl3_slot, reg_wf) == 66 && offsetof(opl3_slot, key) == 67 &&
                  offsetof(opl3_slot, pg_phase) == 68 && offsetof(opl3_slot, timer) == 72,
              FM_CORE_CHANGED);
static_assert(offsetof(opl3_channel, out) == 32 && offsetof(opl3_channel, f_num) == 66 &&
                  offsetof(opl3_channel, block) == 68 && offsetof(opl3_channel, ksv) == 72 &&
                  offsetof(opl3_channel, cha) == 74 && offsetof(opl3_channel, chb) == 76,
              FM_CORE_CHANGED);
static_assert(offsetof(opl3_chip, slot) == 1440 && offsetof(opl3_chip, timer) == 4320 &&
                  offsetof(opl3_chip, noise) == 4332 && offsetof(opl3_chip, zeromod) == 4336 &&
                  offsetof(opl3_chip, mixbuff) == 4340 && offsetof(opl3_chip, writebuf_samplecnt) == 4368 &&
                  offsetof(opl3_chip, writebuf_cur) == 4376 && offsetof(opl3_chip, writebuf) == 4392,
              FM_CORE_CHANGED);
static_assert(OPL_WRITEBUF_SIZE == 1024, FM_CORE_CHANGED);

#undef FM_CORE_CHANGED

constexpr int fm_slot_count = 36;
constexpr int fm_channel_count = 18;

// The core's structures point into the chip itself (a slot's channel and
// modulation input, a channel's slots and outputs). Where such a pointer
// points, as a byte offset from the start of the chip: the same for two chips
// in the same state wherever they are. -1 for a null pointer, -2 for an
// address outside the chip.
inline int64_t fm_chip_offset(const opl3_chip& chip, const void* p) {
  if (!p) return -1;
  const auto at = reinterpret_cast<uintptr_t>(p), base = reinterpret_cast<uintptr_t>(&chip);
  return at >= base && at - base < sizeof chip ? static_cast<int64_t>(at - base) : -2;
}

// Whether p points at one of the chip's channels.
bool fm_is_channel(const opl3_chip& chip, const opl3_channel* p);

// The index of the slot whose `out` field p points at, or -1.
int fm_slot_of_out(const opl3_chip& chip, const Bit16s* p);

// What the core adds to a slot's phase each sample, with the vibrato at
// position vibpos and depth vibshift.
uint32_t fm_phase_step(const opl3_slot& s, uint8_t vibpos, uint8_t vibshift);

}  // namespace machine
