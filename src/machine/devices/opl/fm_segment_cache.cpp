#include "machine/devices/opl/fm_segment_cache.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "machine/devices/opl/fm_silence.h"

namespace machine {

namespace {

// An envelope's rate as the core derives it from a 4-bit rate register.
int envelope_rate(const opl3_slot& s, uint8_t reg_rate) {
  if (reg_rate == 0) return 0;
  const int rate = (reg_rate << 2) + (s.reg_ksr ? s.channel->ksv : (s.channel->ksv >> 2));
  return std::min(rate, 0x3C);
}

// How many low envelope-timer bits an envelope at this rate looks at: its step
// pattern has 8 entries, and the slow rates (upper bits 1..12) take a step
// only every 2^(12 - upper bits) samples.
int timer_bits(int rate) {
  const int upper = rate >> 2;
  return (upper >= 1 && upper <= 12) ? 12 - upper + 3 : 3;
}

// A key holds each slot and channel as its bytes with every byte that does
// not matter cleared (padding, and a slot's eg_out and eg_inc, which the core
// sets before it reads them), and each pointer replaced by its offset in the
// chip; then the stretch's length, the chip's timer bits, 8 mode bytes and
// zeromod. So it holds exactly the values that matter, whatever the padding
// holds and wherever the chip is.
template <typename T>
struct FieldMask {
  static_assert(sizeof(T) % 8 == 0, "masked a 64-bit word at a time");
  static constexpr size_t words = sizeof(T) / 8;
  uint64_t keep[words] = {};
  void mark(size_t offset, size_t bytes) {
    for (size_t i = offset; i < offset + bytes; ++i) keep[i / 8] |= uint64_t{0xFF} << (8 * (i % 8));
  }
};

#define FM_KEEP(mask, type, field) mask.mark(offsetof(type, field), sizeof(type::field))
const FieldMask<opl3_slot> slot_mask = [] {
  FieldMask<opl3_slot> m;
  FM_KEEP(m, opl3_slot, out);
  FM_KEEP(m, opl3_slot, fbmod);
  FM_KEEP(m, opl3_slot, prout);
  FM_KEEP(m, opl3_slot, eg_rout);
  FM_KEEP(m, opl3_slot, eg_gen);
  FM_KEEP(m, opl3_slot, eg_rate);
  FM_KEEP(m, opl3_slot, eg_ksl);
  FM_KEEP(m, opl3_slot, reg_vib);
  FM_KEEP(m, opl3_slot, reg_type);
  FM_KEEP(m, opl3_slot, reg_ksr);
  FM_KEEP(m, opl3_slot, reg_mult);
  FM_KEEP(m, opl3_slot, reg_ksl);
  FM_KEEP(m, opl3_slot, reg_tl);
  FM_KEEP(m, opl3_slot, reg_ar);
  FM_KEEP(m, opl3_slot, reg_dr);
  FM_KEEP(m, opl3_slot, reg_sl);
  FM_KEEP(m, opl3_slot, reg_rr);
  FM_KEEP(m, opl3_slot, reg_wf);
  FM_KEEP(m, opl3_slot, key);
  FM_KEEP(m, opl3_slot, pg_phase);
  FM_KEEP(m, opl3_slot, timer);
  return m;
}();
const FieldMask<opl3_channel> channel_mask = [] {
  FieldMask<opl3_channel> m;
  FM_KEEP(m, opl3_channel, chtype);
  FM_KEEP(m, opl3_channel, f_num);
  FM_KEEP(m, opl3_channel, block);
  FM_KEEP(m, opl3_channel, fb);
  FM_KEEP(m, opl3_channel, con);
  FM_KEEP(m, opl3_channel, alg);
  FM_KEEP(m, opl3_channel, ksv);
  FM_KEEP(m, opl3_channel, cha);
  FM_KEEP(m, opl3_channel, chb);
  return m;
}();
#undef FM_KEEP

constexpr size_t key_bytes = 4 + 36 * sizeof(opl3_slot) + 18 * sizeof(opl3_channel) + 2 + 8 + 2;

// Writes a key into a buffer of exactly key_bytes.
class KeyWriter {
 public:
  explicit KeyWriter(std::string& key) : key_(key) {
    key_.resize(key_bytes);
    at_ = key_.data();
  }
  ~KeyWriter() {
    if (at_ != key_.data() + key_bytes) std::abort();   // the layout above and the writes disagree
  }
  KeyWriter(const KeyWriter&) = delete;
  KeyWriter& operator=(const KeyWriter&) = delete;

  template <typename T>
  void put(T value) {
    static_assert(std::is_integral_v<T>);
    std::memcpy(at_, &value, sizeof value);
    at_ += sizeof value;
  }
  // A structure's bytes through its mask; its pointers then go in as offsets.
  template <typename T>
  char* put_masked(const T& value, const FieldMask<T>& mask) {
    char* start = at_;
    const auto* bytes = reinterpret_cast<const char*>(&value);
    for (size_t i = 0; i < FieldMask<T>::words; ++i) {
      uint64_t word;
      std::memcpy(&word, bytes + 8 * i, sizeof word);
      word &= mask.keep[i];
      std::memcpy(start + 8 * i, &word, sizeof word);
    }
    at_ += sizeof(T);
    return start;
  }
  // A pointer into the chip, as its offset there, over the pointer's own bytes.
  static void put_pointer(char* field, const opl3_chip& c, const void* p) {
    const int64_t offset = fm_chip_offset(c, p);
    std::memcpy(field, &offset, sizeof offset);
  }

 private:
  std::string& key_;
  char* at_ = nullptr;
};

}  // namespace

FmSegmentCache::SlotFields FmSegmentCache::fields_of(const opl3_slot& s) {
  SlotFields f;
  f.out = s.out;
  f.fbmod = s.fbmod;
  f.prout = s.prout;
  f.eg_rout = s.eg_rout;
  f.eg_out = s.eg_out;
  f.eg_inc = s.eg_inc;
  f.eg_gen = s.eg_gen;
  f.eg_rate = s.eg_rate;
  f.eg_ksl = s.eg_ksl;
  f.reg_vib = s.reg_vib;
  f.reg_type = s.reg_type;
  f.reg_ksr = s.reg_ksr;
  f.reg_mult = s.reg_mult;
  f.reg_ksl = s.reg_ksl;
  f.reg_tl = s.reg_tl;
  f.reg_ar = s.reg_ar;
  f.reg_dr = s.reg_dr;
  f.reg_sl = s.reg_sl;
  f.reg_rr = s.reg_rr;
  f.reg_wf = s.reg_wf;
  f.key = s.key;
  f.pg_phase = s.pg_phase;
  f.timer = s.timer;
  return f;
}

FmSegmentCache::ChannelFields FmSegmentCache::fields_of(const opl3_channel& c) {
  ChannelFields f;
  f.chtype = c.chtype;
  f.f_num = c.f_num;
  f.block = c.block;
  f.fb = c.fb;
  f.con = c.con;
  f.alg = c.alg;
  f.ksv = c.ksv;
  f.cha = c.cha;
  f.chb = c.chb;
  return f;
}

void FmSegmentCache::restore(const SlotFields& f, opl3_slot& s) {
  s.out = f.out;
  s.fbmod = f.fbmod;
  s.prout = f.prout;
  s.eg_rout = f.eg_rout;
  s.eg_out = f.eg_out;
  s.eg_inc = f.eg_inc;
  s.eg_gen = f.eg_gen;
  s.eg_rate = f.eg_rate;
  s.eg_ksl = f.eg_ksl;
  s.reg_vib = f.reg_vib;
  s.reg_type = f.reg_type;
  s.reg_ksr = f.reg_ksr;
  s.reg_mult = f.reg_mult;
  s.reg_ksl = f.reg_ksl;
  s.reg_tl = f.reg_tl;
  s.reg_ar = f.reg_ar;
  s.reg_dr = f.reg_dr;
  s.reg_sl = f.reg_sl;
  s.reg_rr = f.reg_rr;
  s.reg_wf = f.reg_wf;
  s.key = f.key;
  s.pg_phase = f.pg_phase;
  s.timer = f.timer;
}

void FmSegmentCache::restore(const ChannelFields& f, opl3_channel& c) {
  c.chtype = f.chtype;
  c.f_num = f.f_num;
  c.block = f.block;
  c.fb = f.fb;
  c.con = f.con;
  c.alg = f.alg;
  c.ksv = f.ksv;
  c.cha = f.cha;
  c.chb = f.chb;
}

bool FmSegmentCache::key(const opl3_chip& c, size_t n) {
  n_ = 0;
  if (n < min_samples || n > max_samples) return false;
  if (c.newm || (c.rhy & 0x20) || c.tremolopos >= 210) return false;
  if (c.writebuf[c.writebuf_cur % OPL_WRITEBUF_SIZE].reg & 0x200) return false;
  int bits = 0;
  bool tremolo = false, vibrato = false;
  for (const opl3_slot& s : c.slot) {
    if (s.reg_vib && ((s.channel->f_num >> 7) & 7)) vibrato = true;
    if (s.eg_gen == 0) continue;   // at rest: neither timer nor tremolo reaches the output
    bits = std::max({bits, timer_bits(s.eg_rate), timer_bits(envelope_rate(s, s.reg_ar)),
                     timer_bits(envelope_rate(s, s.reg_dr)), timer_bits(envelope_rate(s, s.reg_rr))});
    if (s.trem == &c.tremolo) tremolo = true;
  }
  if (tremolo) bits = std::max(bits, 6);    // the tremolo position steps every 64 samples
  if (vibrato) bits = std::max(bits, 10);   // the vibrato position every 1024
  {
    KeyWriter w(key_);
    w.put(static_cast<uint32_t>(n));
    for (const opl3_slot& s : c.slot) {
      char* k = w.put_masked(s, slot_mask);
      KeyWriter::put_pointer(k + offsetof(opl3_slot, channel), c, s.channel);
      KeyWriter::put_pointer(k + offsetof(opl3_slot, chip), c, s.chip);
      KeyWriter::put_pointer(k + offsetof(opl3_slot, mod), c, s.mod);
      KeyWriter::put_pointer(k + offsetof(opl3_slot, trem), c, s.trem);
    }
    for (const opl3_channel& ch : c.channel) {
      char* k = w.put_masked(ch, channel_mask);
      KeyWriter::put_pointer(k + offsetof(opl3_channel, slots), c, ch.slots[0]);
      KeyWriter::put_pointer(k + offsetof(opl3_channel, slots) + 8, c, ch.slots[1]);
      KeyWriter::put_pointer(k + offsetof(opl3_channel, pair), c, ch.pair);
      KeyWriter::put_pointer(k + offsetof(opl3_channel, chip), c, ch.chip);
      for (int j = 0; j < 4; ++j) KeyWriter::put_pointer(k + offsetof(opl3_channel, out) + 8 * j, c, ch.out[j]);
    }
    w.put(static_cast<uint16_t>(c.timer & ((1u << bits) - 1)));
    for (const Bit8u v : {c.newm, c.nts, c.rhy, c.vibshift, c.tremoloshift, static_cast<Bit8u>(vibrato ? c.vibpos : 0),
                          static_cast<Bit8u>(tremolo ? c.tremolopos : 0), static_cast<Bit8u>(tremolo ? c.tremolo : 0)})
      w.put(v);
    w.put(c.zeromod);
  }
  n_ = n;
  return true;
}

bool FmSegmentCache::replay(opl3_chip& c, int16_t* left) {
  if (n_ == 0) return false;
  const auto it = entries_.find(key_);
  if (it == entries_.end()) return false;
  const Entry& e = it->second;
  std::copy(e.samples.begin(), e.samples.end(), left);
  for (int i = 0; i < fm_slot_count; ++i) restore(e.slots[i], c.slot[i]);
  for (int i = 0; i < fm_channel_count; ++i) restore(e.channels[i], c.channel[i]);
  c.mixbuff[0] = e.mixbuff[0];
  c.mixbuff[1] = e.mixbuff[1];
  fm_advance_counters(c, static_cast<uint32_t>(n_));
  n_ = 0;
  return true;
}

void FmSegmentCache::store(const opl3_chip& c, const int16_t* left) {
  if (n_ == 0) return;
  if (entries_.size() >= max_entries || stored_samples_ + n_ > max_stored_samples) {
    entries_.clear();
    stored_samples_ = 0;
  }
  stored_samples_ += n_;
  Entry& e = entries_[key_];
  e.samples.assign(left, left + n_);
  for (int i = 0; i < fm_slot_count; ++i) e.slots[i] = fields_of(c.slot[i]);
  for (int i = 0; i < fm_channel_count; ++i) e.channels[i] = fields_of(c.channel[i]);
  e.mixbuff[0] = c.mixbuff[0];
  e.mixbuff[1] = c.mixbuff[1];
  n_ = 0;
}

}  // namespace machine
