#include "machine/devices/opl/fm_tone_period.h"

#include <algorithm>
#include <cstring>

#include "machine/devices/opl/fm_core_library.h"
#include "machine/devices/opl/fm_silence.h"

namespace machine {

namespace {

// The envelope generator's states, as the core numbers them.
enum : Bit8u { eg_off = 0, eg_attack = 1, eg_decay = 2, eg_sustain = 3, eg_release = 4 };
// How far the key scale level is shifted down for each of its settings.
constexpr int ksl_shift[4] = {8, 1, 2, 0};
// The phase bits the output looks at.
constexpr uint32_t phase_mask = (uint32_t{1} << 19) - 1;
// A level this attenuated (before tremolo) outputs only the sign of its phase.
constexpr int quiet_level = 0x180;
// Tries at a period whose end does not come back to its start (a feedback settling).
constexpr int attempts = 3;
// The samples a new tone goes through the core before it is kept.
constexpr size_t lead_in_samples = 3;

int16_t clip(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, -32768, 32767)); }

// Whether the slot's envelope stays where it is until a register is written:
// at rest, a sustained note, or a rate whose steps are all 0 short of the
// level where its state would change.
bool envelope_kept(const opl3_slot& s) {
  if (s.eg_gen == eg_off) return s.eg_rout == 0x1FF;
  if (s.eg_gen == eg_sustain && s.reg_type) return true;
  if ((s.eg_rate >> 2) != 0) return false;
  switch (s.eg_gen) {
    case eg_attack: return s.eg_rout != 0;
    case eg_decay: return s.eg_rout < (s.reg_sl << 4);
    case eg_sustain:
    case eg_release: return s.eg_rout < 0x1FF;
    default: return false;
  }
}

// Whether the slot's level reaching the output stays as it is: no tremolo,
// or so quiet that only the sign of its phase gets through.
bool level_kept(const opl3_slot& s, const opl3_chip& c) {
  if (s.trem != &c.tremolo) return true;
  return s.eg_rout + (s.reg_tl << 2) + (s.eg_ksl >> ksl_shift[s.reg_ksl & 3]) >= quiet_level;
}

// Whether the chip holds a tone that runs like a clock (see the header).
bool tone_held(const opl3_chip& c) {
  if (c.newm || (c.rhy & 0x20) || c.tremolopos >= 210) return false;
  if (c.writebuf[c.writebuf_cur % OPL_WRITEBUF_SIZE].reg & 0x200) return false;   // buffered writes pending
  for (const opl3_slot& s : c.slot) {
    if (!fm_is_channel(c, s.channel) || !envelope_kept(s) || !level_kept(s, c)) return false;
    if (s.reg_vib && ((s.channel->f_num >> 7) & 7)) return false;   // a vibrato that moves the phase step
  }
  return true;
}

// Whether two slots of the same chip agree in everything but where the tone
// is (the phase, the outputs and the feedback made of them) and what the core
// sets before it reads it (eg_out, eg_inc).
bool same_slot_settings(const opl3_slot& a, const opl3_slot& b) {
  return a.channel == b.channel && a.chip == b.chip && a.mod == b.mod && a.eg_rout == b.eg_rout &&
         a.eg_gen == b.eg_gen && a.eg_rate == b.eg_rate && a.eg_ksl == b.eg_ksl && a.trem == b.trem &&
         a.reg_vib == b.reg_vib && a.reg_type == b.reg_type && a.reg_ksr == b.reg_ksr && a.reg_mult == b.reg_mult &&
         a.reg_ksl == b.reg_ksl && a.reg_tl == b.reg_tl && a.reg_ar == b.reg_ar && a.reg_dr == b.reg_dr &&
         a.reg_sl == b.reg_sl && a.reg_rr == b.reg_rr && a.reg_wf == b.reg_wf && a.key == b.key && a.timer == b.timer;
}

// Whether the chip holds the same tone as `kept` (wherever its phases are).
bool same_tone(const opl3_chip& c, const opl3_chip& kept) {
  if (c.newm != kept.newm || c.nts != kept.nts || c.rhy != kept.rhy || c.vibshift != kept.vibshift ||
      c.tremoloshift != kept.tremoloshift || c.zeromod != kept.zeromod)
    return false;
  if (std::memcmp(c.channel, kept.channel, sizeof c.channel) != 0) return false;
  for (int s = 0; s < fm_slot_count; ++s)
    if (!same_slot_settings(c.slot[s], kept.slot[s])) return false;
  return true;
}

// The inverse of an odd number modulo 2^32.
uint32_t odd_inverse(uint32_t odd) {
  uint32_t x = odd;   // right in the lowest 3 bits; each step doubles the bits
  for (int i = 0; i < 4; ++i) x *= 2 - odd * x;
  return x;
}

}  // namespace

bool FmTonePeriod::may_come_to_hold(const opl3_chip& c) {
  for (const opl3_slot& s : c.slot)
    if (s.eg_gen == eg_release && !envelope_kept(s)) return false;
  return true;
}

// The states of a tone kept so far: the chip at the first, and for each the
// mix and the outputs of the slots whose outputs change.
struct FmTonePeriod::Period {
  size_t length = 0;                      // P, a power of two
  uint32_t step[fm_slot_count] = {};
  int pacing_slot = -1;                   // a slot whose step has the fewest trailing zeros (-1: none moves)
  std::vector<int> varying;               // slots whose output changes
  std::vector<int> feedback_shift;        // theirs, 0 for none
  std::vector<std::vector<Bit16s>> out;   // [varying slot][state]
  std::vector<Bit32s> mix0, mix1;         // [state]
  std::vector<int16_t> sample;            // [state]: the first mix clipped, the sample that leads to it
  opl3_chip start;                        // state 0
  size_t recorded = 0;                    // states kept so far
  int tries = 1;
  bool kept = false;                      // all P states, and the state after them is state 0
  size_t at = 0;                          // while followed: the state the chip is in

  size_t wrap(size_t state) const { return state & (length - 1); }
  // A varying slot's output, the output before it and its feedback in state k
  // (kept, or one of the states kept so far); before state 0, as the first state holds them.
  Bit16s out_at(size_t v, size_t k) const { return out[v][wrap(k)]; }
  Bit16s prout_at(size_t v, size_t k) const {
    return kept || k >= 1 ? out_at(v, k + length - 1) : start.slot[varying[v]].prout;
  }
  Bit16s feedback_at(size_t v, size_t k) const {
    if (!kept && k == 0) return start.slot[varying[v]].fbmod;
    const int shift = feedback_shift[v];
    const Bit16s two_before = kept || k >= 2 ? out_at(v, k + length - 2) : start.slot[varying[v]].prout;
    return shift ? static_cast<Bit16s>((two_before + out_at(v, k + length - 1)) >> shift) : Bit16s{0};
  }
  // Room for state k.
  void make_room(size_t k) {
    if (k < mix0.size()) return;
    const size_t size = std::min(length, std::max<size_t>(4096, 2 * mix0.size()));
    for (auto& o : out) o.resize(size);
    mix0.resize(size);
    mix1.resize(size);
    sample.resize(size);
  }
};

FmTonePeriod::FmTonePeriod() = default;
FmTonePeriod::~FmTonePeriod() = default;

void FmTonePeriod::interrupt() {
  following_ = false;
  unsuitable_ = false;
}

void FmTonePeriod::forget() {
  interrupt();
  period_.reset();
}

bool FmTonePeriod::start(const opl3_chip& c) {
  auto p = std::make_unique<Period>();
  // The period: the phases' low 19 bits come back when the smallest power of
  // two among the steps' lowest set bits has gone round 2^19.
  uint32_t lowest = phase_mask + 1;
  for (int i = 0; i < fm_slot_count; ++i) {
    p->step[i] = fm_phase_step(c.slot[i], c.vibpos, c.vibshift);
    const uint32_t moving = p->step[i] & phase_mask;
    if (moving && (moving & (~moving + 1)) < lowest) {
      lowest = moving & (~moving + 1);
      p->pacing_slot = i;
    }
  }
  p->length = (phase_mask + 1) / lowest;
  if (p->length > max_period) return false;
  // A slot's output can change when its phase moves, when it feeds back on
  // itself, or when what modulates it changes (earlier in the same sample).
  bool varies[fm_slot_count] = {};
  for (int i = 0; i < fm_slot_count; ++i) {
    const opl3_slot& s = c.slot[i];
    if (s.mod == &c.zeromod) {
      varies[i] = false;
    } else if (s.mod == &s.fbmod) {
      varies[i] = s.channel->fb != 0;
    } else {
      const int j = fm_slot_of_out(c, s.mod);
      if (j < 0 || j >= i) return false;
      varies[i] = varies[j];
    }
    varies[i] = varies[i] || (p->step[i] & phase_mask) != 0;
    if (!varies[i]) continue;
    p->varying.push_back(i);
    p->feedback_shift.push_back(s.channel->fb ? 9 - s.channel->fb : 0);
  }
  if (p->varying.size() > max_varying_slots) return false;
  p->out.resize(p->varying.size());
  std::memcpy(static_cast<void*>(&p->start), &c, sizeof c);
  period_ = std::move(p);
  return true;
}

// The chip holds the kept tone: is it in a kept state, and which?
bool FmTonePeriod::pick_up(const opl3_chip& c) {
  const Period& p = *period_;
  // The state the phases point to: k steps on from state 0 for every slot.
  size_t k = 0;
  if (p.pacing_slot >= 0) {
    const int s = p.pacing_slot;
    const uint32_t moved = (c.slot[s].pg_phase - p.start.slot[s].pg_phase) & phase_mask;
    const uint32_t step = p.step[s] & phase_mask, lowest = step & (~step + 1);
    if (moved % lowest != 0) return false;
    k = ((moved / lowest) * odd_inverse(step / lowest)) & (p.length - 1);
  }
  for (int s = 0; s < fm_slot_count; ++s)
    if (((p.start.slot[s].pg_phase + static_cast<uint32_t>(k) * p.step[s] - c.slot[s].pg_phase) & phase_mask) != 0)
      return false;
  if (!p.kept && k >= p.recorded) return false;
  // Its outputs and their history as that state's.
  if (c.mixbuff[0] != p.mix0[k] || c.mixbuff[1] != p.mix1[k]) return false;
  size_t v = 0;
  for (int s = 0; s < fm_slot_count; ++s) {
    const opl3_slot &now = c.slot[s], &then = p.start.slot[s];
    if (v < p.varying.size() && p.varying[v] == s) {
      if (now.out != p.out_at(v, k) || now.prout != p.prout_at(v, k) || now.fbmod != p.feedback_at(v, k))
        return false;
      ++v;
    } else if (now.out != then.out || now.prout != then.prout || now.fbmod != then.fbmod) {
      return false;
    }
  }
  period_->at = k;
  return true;
}

void FmTonePeriod::jump(opl3_chip& c, int16_t* left, size_t m) {
  if (m == 0) return;
  Period& p = *period_;
  // Each sample is the mix of the state it leads to.
  for (size_t i = 0; i < m;) {   // in runs up to the period's end
    const size_t from = p.wrap(p.at + i + 1), run = std::min(m - i, p.length - from);
    std::memcpy(left + i, &p.sample[from], run * sizeof *left);
    i += run;
  }
  // The state m samples on: the phases stepped, the changing slots' outputs
  // (the one before, and the feedback of the two before), the mix, the counters.
  const size_t k = p.wrap(p.at + m);
  for (int s = 0; s < fm_slot_count; ++s) c.slot[s].pg_phase += static_cast<uint32_t>(m) * p.step[s];
  for (size_t v = 0; v < p.varying.size(); ++v) {
    opl3_slot& s = c.slot[p.varying[v]];
    s.out = p.out[v][k];
    s.prout = p.prout_at(v, k);
    s.fbmod = p.feedback_at(v, k);
  }
  c.mixbuff[0] = p.mix0[k];
  c.mixbuff[1] = p.mix1[k];
  fm_advance_counters(c, static_cast<uint32_t>(m));
  p.at = k;
  samples_replayed_ += static_cast<int64_t>(m);
}

void FmTonePeriod::record(opl3_chip& c, int16_t* left, size_t n) {
  Period& p = *period_;
  for (size_t i = 0; i < n; ++i) {
    const size_t k = p.recorded;
    p.make_room(k);
    for (size_t v = 0; v < p.varying.size(); ++v) p.out[v][k] = c.slot[p.varying[v]].out;
    p.mix0[k] = c.mixbuff[0];
    p.mix1[k] = c.mixbuff[1];
    p.sample[k] = clip(c.mixbuff[0]);
    left[i] = fm_core_sample(c);
    p.at = ++p.recorded;
    if (p.recorded < p.length) continue;
    // A period has gone by: every phase is back. Is everything else?
    bool back = c.mixbuff[0] == p.start.mixbuff[0] && c.mixbuff[1] == p.start.mixbuff[1];
    for (int s = 0; s < fm_slot_count && back; ++s) {
      const opl3_slot &now = c.slot[s], &then = p.start.slot[s];
      back = now.out == then.out && now.prout == then.prout && now.fbmod == then.fbmod &&
             now.eg_rout == then.eg_rout && now.eg_gen == then.eg_gen &&
             ((now.pg_phase - then.pg_phase - static_cast<uint32_t>(p.length) * p.step[s]) & phase_mask) == 0;
    }
    if (back) {
      p.kept = true;
      p.at = 0;
      if (i + 1 < n) follow(c, left + i + 1, n - i - 1);
      return;
    }
    if (++p.tries > attempts) {
      period_.reset();
      following_ = false;
      unsuitable_ = true;
      for (size_t j = i + 1; j < n; ++j) left[j] = fm_core_sample(c);
      return;
    }
    std::memcpy(static_cast<void*>(&p.start), &c, sizeof c);   // from here, again
    p.recorded = 0;
    p.at = 0;
  }
}

void FmTonePeriod::follow(opl3_chip& c, int16_t* left, size_t n) {
  Period& p = *period_;
  if (!p.kept && p.at == p.recorded) {   // at the last kept state's end: the core renders on, kept
    record(c, left, n);
    return;
  }
  // From the kept states as far as they go, then one sample through the core
  // (which sets what a jump leaves alone) and, past the last kept state, on.
  const size_t known = p.kept ? n - 1 : std::min(n - 1, p.recorded - 1 - p.at);
  jump(c, left, known);
  left[known] = fm_core_sample(c);
  p.at = p.kept ? p.wrap(p.at + 1) : p.at + 1;
  if (known + 1 < n) record(c, left + known + 1, n - known - 1);
}

bool FmTonePeriod::render(opl3_chip& c, int16_t* left, size_t n) {
  if (n == 0) return false;
  if (following_) {
    follow(c, left, n);
    return true;
  }
  if (unsuitable_ || fm_chip_silent(c) || !tone_held(c)) return false;
  if (period_ && same_tone(c, period_->start)) {
    // The kept tone again: from the state it is in, once that is one kept.
    if (!pick_up(c)) return false;
    following_ = true;
    follow(c, left, n);
    return true;
  }
  // A new tone: kept from a few samples on, so that the outputs it is kept
  // from (and the feedback made of them) are the held tone's own, not those
  // from before it held.
  if (n <= lead_in_samples) return false;
  if (!start(c)) {
    unsuitable_ = true;
    return false;
  }
  for (size_t i = 0; i < lead_in_samples; ++i) left[i] = fm_core_sample(c);
  std::memcpy(static_cast<void*>(&period_->start), &c, sizeof c);
  period_->at = 0;
  following_ = true;
  follow(c, left + lead_in_samples, n - lead_in_samples);
  return true;
}

}  // namespace machine
