#include "machine/devices/opl/fm_tone_period.h"

#include <algorithm>
#include <cstring>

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

int16_t clip(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, -32768, 32767)); }

int16_t core_sample(opl3_chip& chip) {
  Bit16s frame[2];
  OPL3_Generate(&chip, frame);
  return frame[0];
}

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

}  // namespace

// A period being kept, or kept: the chip at its start, and for each state
// along it the mix and the outputs of the slots whose outputs change.
struct FmTonePeriod::Period {
  size_t length = 0;
  uint32_t step[fm_slot_count] = {};
  std::vector<int> varying;               // slots whose output changes
  std::vector<int> feedback_shift;        // theirs, 0 for none
  std::vector<std::vector<Bit16s>> out;   // [varying slot][state]
  std::vector<Bit32s> mix0, mix1;         // [state]
  std::vector<int16_t> sample;            // [state]: the first mix clipped, once kept
  opl3_chip start;                        // the state it began at
  size_t recorded = 0;                    // states kept so far
  int tries = 1;
  bool kept = false;
  size_t at = 0;                          // once kept: the state the chip is in

  // The length is a power of two.
  size_t wrap(size_t state) const { return state & (length - 1); }
  Bit16s out_at(size_t v, size_t state) const { return out[v][wrap(state)]; }
};

FmTonePeriod::FmTonePeriod() = default;
FmTonePeriod::~FmTonePeriod() = default;

void FmTonePeriod::forget() {
  period_.reset();
  held_samples_ = 0;
  unsuitable_ = false;
}

bool FmTonePeriod::start(const opl3_chip& c) {
  auto p = std::make_unique<Period>();
  // The period: the phases' low 19 bits come back when the smallest power of
  // two among the steps' lowest set bits has gone round 2^19.
  uint32_t lowest = phase_mask + 1;
  for (int i = 0; i < fm_slot_count; ++i) {
    p->step[i] = fm_phase_step(c.slot[i], c.vibpos, c.vibshift);
    const uint32_t moving = p->step[i] & phase_mask;
    if (moving) lowest = std::min(lowest, moving & (~moving + 1));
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
  p->out.assign(p->varying.size(), std::vector<Bit16s>(p->length));
  p->mix0.resize(p->length);
  p->mix1.resize(p->length);
  std::memcpy(static_cast<void*>(&p->start), &c, sizeof c);
  period_ = std::move(p);
  return true;
}

void FmTonePeriod::record(opl3_chip& c, int16_t* left, size_t n) {
  Period& p = *period_;
  for (size_t i = 0; i < n; ++i) {
    const size_t k = p.recorded;
    for (size_t v = 0; v < p.varying.size(); ++v) p.out[v][k] = c.slot[p.varying[v]].out;
    p.mix0[k] = c.mixbuff[0];
    p.mix1[k] = c.mixbuff[1];
    left[i] = core_sample(c);
    if (++p.recorded < p.length) continue;
    // A period has gone by: every phase is back. Is everything else?
    bool back = c.mixbuff[0] == p.start.mixbuff[0] && c.mixbuff[1] == p.start.mixbuff[1];
    for (int s = 0; s < fm_slot_count && back; ++s) {
      const opl3_slot &now = c.slot[s], &then = p.start.slot[s];
      back = now.out == then.out && now.prout == then.prout && now.fbmod == then.fbmod &&
             now.eg_rout == then.eg_rout && now.eg_gen == then.eg_gen &&
             now.pg_phase - then.pg_phase == static_cast<uint32_t>(p.length) * p.step[s];
    }
    if (back) {
      p.kept = true;
      p.sample.resize(p.length);
      for (size_t j = 0; j < p.length; ++j) p.sample[j] = clip(p.mix0[j]);
      p.at = 0;
      if (i + 1 < n) replay(c, left + i + 1, n - i - 1);
      return;
    }
    if (++p.tries > attempts) {
      period_.reset();
      unsuitable_ = true;
      for (size_t j = i + 1; j < n; ++j) left[j] = core_sample(c);
      return;
    }
    std::memcpy(static_cast<void*>(&p.start), &c, sizeof c);   // from here, again
    p.recorded = 0;
  }
}

bool FmTonePeriod::replay(opl3_chip& c, int16_t* left, size_t n) {
  Period& p = *period_;
  // The chip is where the period says (nothing else has touched it).
  bool where = c.mixbuff[0] == p.mix0[p.at] && c.mixbuff[1] == p.mix1[p.at];
  for (size_t v = 0; v < p.varying.size() && where; ++v) where = c.slot[p.varying[v]].out == p.out[v][p.at];
  if (!where) {
    forget();
    return false;
  }
  // All but the last sample from the period: each is the mix of the state it leads to.
  const size_t m = n - 1;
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
    const Bit16s before = p.out_at(v, k + p.length - 1), two_before = p.out_at(v, k + p.length - 2);
    s.out = p.out[v][k];
    s.prout = before;
    s.fbmod = p.feedback_shift[v] ? static_cast<Bit16s>((two_before + before) >> p.feedback_shift[v]) : Bit16s{0};
  }
  c.mixbuff[0] = p.mix0[k];
  c.mixbuff[1] = p.mix1[k];
  fm_advance_counters(c, static_cast<uint32_t>(m));
  // The last through the core, which sets what was left alone.
  left[m] = core_sample(c);
  p.at = p.wrap(k + 1);
  samples_replayed_ += static_cast<int64_t>(m);
  return true;
}

bool FmTonePeriod::render(opl3_chip& c, int16_t* left, size_t n) {
  if (n == 0) return false;
  if (period_ && period_->kept) return replay(c, left, n);
  if (period_) {
    record(c, left, n);
    return true;
  }
  if (unsuitable_) return false;
  if (fm_chip_silent(c) || !tone_held(c)) {
    held_samples_ = 0;
    return false;
  }
  if (held_samples_ < settle_samples) {
    held_samples_ += static_cast<int64_t>(n);
    return false;
  }
  if (!start(c)) {
    unsuitable_ = true;
    return false;
  }
  record(c, left, n);
  return true;
}

}  // namespace machine
