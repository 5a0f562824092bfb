#pragma once
// Replay of sound the FM core has rendered before.
//
// Between two register writes the core runs on its own, so the samples it
// renders and the state it ends in follow from the state it starts in. Much
// of that state does not matter for a given start: the envelope timer only
// in the low bits the active envelopes' rates look at, tremolo and vibrato
// positions only when an operator uses them, the noise register not at all
// outside rhythm mode, and each operator's eg_out and eg_inc not at all (the
// core overwrites them before it reads them on every sample). The cache keys
// a stretch of n samples by the start state with those parts left out, field
// by field (the core's internal pointers as offsets within the chip, never
// padding or addresses); a second stretch from an equal key gets the first
// one's samples and end state, with the counters advanced as the core would
// advance them.
//
// The caller renders the sample after a replayed stretch through the core
// itself, which sets eg_out and eg_inc.
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "machine/devices/opl/fm_core.h"

namespace machine {

class FmSegmentCache {
 public:
  // Stretches the cache takes: shorter ones cost more to key than to render;
  // a longer one is taken in pieces.
  static constexpr size_t min_samples = 32;
  static constexpr size_t max_samples = 8192;

  // Keys the stretch of n samples (min_samples..max_samples) that starts from
  // the chip's state. False when the chip is in a mode the cache does not key
  // (rhythm, OPL3, buffered writes pending).
  bool key(const opl3_chip& chip, size_t n);
  // Replays the keyed stretch if one like it was stored: its samples into
  // left[0..n) and the chip at its end. False, changing nothing, otherwise.
  bool replay(opl3_chip& chip, int16_t* left);
  // Stores the keyed stretch as rendered: left[0..n) and the chip at its end.
  void store(const opl3_chip& chip, const int16_t* left);

 private:
  // What a slot holds apart from its pointers.
  struct SlotFields {
    Bit16s out = 0, fbmod = 0, prout = 0, eg_rout = 0, eg_out = 0;
    Bit8u eg_inc = 0, eg_gen = 0, eg_rate = 0, eg_ksl = 0;
    Bit8u reg_vib = 0, reg_type = 0, reg_ksr = 0, reg_mult = 0, reg_ksl = 0, reg_tl = 0;
    Bit8u reg_ar = 0, reg_dr = 0, reg_sl = 0, reg_rr = 0, reg_wf = 0, key = 0;
    Bit32u pg_phase = 0, timer = 0;
  };
  // What a channel holds apart from its pointers.
  struct ChannelFields {
    Bit8u chtype = 0;
    Bit16u f_num = 0;
    Bit8u block = 0, fb = 0, con = 0, alg = 0, ksv = 0;
    Bit16u cha = 0, chb = 0;
  };
  struct Entry {
    std::vector<int16_t> samples;
    SlotFields slots[fm_slot_count];
    ChannelFields channels[fm_channel_count];
    Bit32s mixbuff[2] = {};
  };
  // Past either bound the cache starts afresh (about 13 MB at most).
  static constexpr size_t max_entries = 1024;
  static constexpr size_t max_stored_samples = size_t{1} << 22;

  static SlotFields fields_of(const opl3_slot& s);
  static ChannelFields fields_of(const opl3_channel& c);
  static void restore(const SlotFields& f, opl3_slot& s);
  static void restore(const ChannelFields& f, opl3_channel& c);

  std::unordered_map<std::string, Entry> entries_;
  std::string key_;
  size_t n_ = 0;   // the keyed stretch's length; 0: nothing keyed
  size_t stored_samples_ = 0;
};

}  // namespace machine
