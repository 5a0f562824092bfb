#include "machine/devices/opl/fm_silence.h"

#include <algorithm>

namespace machine {

namespace {

constexpr int slot_count = fm_slot_count;
constexpr int channel_count = fm_channel_count;
// The slots are generated in index order; the first output is mixed after
// slot 14, the second after slot 32 (later slots count with last sample's output).
constexpr int mix0_after = 15;
constexpr int mix1_after = 33;

// Where a slot's phase modulation comes from, when not from another slot.
constexpr int8_t mod_none = -1;
constexpr int8_t mod_feedback = -2;

// A silent slot's output is -1 while bit 18 of its modulated phase is set.
constexpr uint32_t half_wave = 1u << 18;

struct Run {
  uint32_t pg[slot_count];
  uint32_t inc[slot_count];
  int16_t out[slot_count], prout[slot_count], fbmod[slot_count];
  int8_t mod[slot_count];        // modulating slot, mod_none or mod_feedback
  uint8_t fb_shift[slot_count];  // 0: no feedback
  bool sine[slot_count];         // the only waveform whose silent output is not always 0
  bool vibrato[slot_count];
  int8_t mix[channel_count][4];  // slots summed into each channel (-1: nothing)
  uint16_t mask_a[channel_count], mask_b[channel_count];
  bool any_vibrato;
  // Most slots of a silent chip stand still: no phase step, a settled output
  // and feedback, and nothing moving modulates them. Only the others are
  // stepped (in index order), and only the channels they reach are mixed;
  // the rest of each mix is a constant.
  int8_t moving[slot_count];
  int moving_count, moving_before_mix0, moving_before_mix1;
  int8_t moving_channels[channel_count];
  int moving_channel_count;
  int32_t still_a, still_b;      // the mixes of the channels without a moving slot
};

bool load(Run& r, const opl3_chip& c) {
  r.any_vibrato = false;
  for (int i = 0; i < slot_count; ++i) {
    const opl3_slot& s = c.slot[i];
    if (!fm_is_channel(c, s.channel)) return false;
    if (s.mod == &c.zeromod) {
      r.mod[i] = mod_none;
    } else if (s.mod == &s.fbmod) {
      r.mod[i] = mod_feedback;
    } else {
      const int j = fm_slot_of_out(c, s.mod);
      if (j < 0 || j >= i) return false;   // must be generated earlier in the same sample
      r.mod[i] = static_cast<int8_t>(j);
    }
    r.fb_shift[i] = s.channel->fb ? static_cast<uint8_t>(9 - s.channel->fb) : 0;
    r.sine[i] = s.reg_wf == 0;
    r.vibrato[i] = s.reg_vib != 0;
    r.any_vibrato |= r.vibrato[i];
    r.pg[i] = s.pg_phase;
    r.inc[i] = fm_phase_step(s, c.vibpos, c.vibshift);
    r.out[i] = s.out;
    r.prout[i] = s.prout;
    r.fbmod[i] = s.fbmod;
  }
  for (int ch = 0; ch < channel_count; ++ch) {
    for (int j = 0; j < 4; ++j) {
      const Bit16s* p = c.channel[ch].out[j];
      if (p == &c.zeromod) {
        r.mix[ch][j] = -1;
        continue;
      }
      const int k = fm_slot_of_out(c, p);
      if (k < 0) return false;
      r.mix[ch][j] = static_cast<int8_t>(k);
    }
    r.mask_a[ch] = c.channel[ch].cha;
    r.mask_b[ch] = c.channel[ch].chb;
  }
  return true;
}

void store(const Run& r, opl3_chip& c) {
  for (int i = 0; i < slot_count; ++i) {
    opl3_slot& s = c.slot[i];
    s.pg_phase = r.pg[i];
    s.out = r.out[i];
    s.prout = r.prout[i];
    s.fbmod = r.fbmod[i];
  }
}

int mod_value(const Run& r, int i) {
  const int8_t m = r.mod[i];
  return m >= 0 ? r.out[m] : m == mod_feedback ? r.fbmod[i] : 0;
}

int16_t feedback(const Run& r, int i, int prout, int out) {
  return r.fb_shift[i] ? static_cast<int16_t>((prout + out) >> r.fb_shift[i]) : 0;
}

// The output a silent slot produces at its current phase and modulation.
int16_t silent_output(const Run& r, int i) {
  if (!r.sine[i]) return 0;
  const uint16_t phase = static_cast<uint16_t>(static_cast<uint16_t>(r.pg[i] >> 9) + mod_value(r, i));
  return (phase & 0x200) ? -1 : 0;
}

void slot_step(Run& r, int i) {
  r.fbmod[i] = feedback(r, i, r.prout[i], r.out[i]);
  r.prout[i] = r.out[i];
  r.pg[i] += r.inc[i];
  r.out[i] = silent_output(r, i);
}

int32_t channel_mix(const Run& r, int ch, const uint16_t* mask) {
  int16_t acc = 0;
  for (int j = 0; j < 4; ++j)
    if (r.mix[ch][j] >= 0) acc = static_cast<int16_t>(acc + r.out[r.mix[ch][j]]);
  return static_cast<int16_t>(acc & mask[ch]);
}

int32_t mix(const Run& r, const uint16_t* mask, int32_t still) {
  int32_t sum = still;
  for (int k = 0; k < r.moving_channel_count; ++k) sum += channel_mix(r, r.moving_channels[k], mask);
  return sum;
}

// Whether the slot's output, feedback and feedback history agree with its
// current phase.
bool slot_settled(const Run& r, int i) {
  return r.out[i] == r.prout[i] && r.fbmod[i] == feedback(r, i, r.out[i], r.out[i]) && r.out[i] == silent_output(r, i);
}

// Sorts the slots into those that move and those that stand still until a
// register is written: a slot stands still when its phase does not step (no
// vibrato either), its output is settled and what modulates it stands still,
// so that stepping it would leave everything of it as it is.
void find_moving(Run& r) {
  bool moves[slot_count];
  r.moving_count = r.moving_before_mix0 = r.moving_before_mix1 = 0;
  for (int i = 0; i < slot_count; ++i) {
    moves[i] = r.inc[i] != 0 || r.vibrato[i] || (r.mod[i] >= 0 && moves[r.mod[i]]) || !slot_settled(r, i);
    if (!moves[i]) continue;
    r.moving[r.moving_count++] = static_cast<int8_t>(i);
    if (i < mix0_after) r.moving_before_mix0 = r.moving_count;
    if (i < mix1_after) r.moving_before_mix1 = r.moving_count;
  }
  r.moving_channel_count = 0;
  r.still_a = r.still_b = 0;
  for (int ch = 0; ch < channel_count; ++ch) {
    bool reached = false;
    for (int j = 0; j < 4; ++j) reached = reached || (r.mix[ch][j] >= 0 && moves[r.mix[ch][j]]);
    if (reached) {
      r.moving_channels[r.moving_channel_count++] = static_cast<int8_t>(ch);
    } else {
      r.still_a += channel_mix(r, ch, r.mask_a);
      r.still_b += channel_mix(r, ch, r.mask_b);
    }
  }
}

int16_t clip(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, -32768, 32767)); }

void advance_chip(Run& r, opl3_chip& c, uint32_t k) {
  const uint8_t vibpos = c.vibpos;
  fm_advance_counters(c, k);
  if (r.any_vibrato && c.vibpos != vibpos)
    for (int i = 0; i < slot_count; ++i)
      if (r.vibrato[i]) r.inc[i] = fm_phase_step(c.slot[i], c.vibpos, c.vibshift);
}

// One sample, slot by slot, as the core orders it.
void step(Run& r, opl3_chip& c, int16_t* left) {
  int k = 0;
  for (; k < r.moving_before_mix0; ++k) slot_step(r, r.moving[k]);
  const int32_t m0 = mix(r, r.mask_a, r.still_a);
  for (; k < r.moving_before_mix1; ++k) slot_step(r, r.moving[k]);
  const int32_t m1 = mix(r, r.mask_b, r.still_b);
  for (; k < r.moving_count; ++k) slot_step(r, r.moving[k]);
  c.mixbuff[0] = m0;
  c.mixbuff[1] = m1;
  *left = clip(m0);
  advance_chip(r, c, 1);
}

// Whether every moving slot is settled, so that nothing changes until some
// phase crosses a half wave.
bool settled(const Run& r) {
  for (int k = 0; k < r.moving_count; ++k)
    if (!slot_settled(r, r.moving[k])) return false;
  return true;
}

// How many of the next samples (at most limit) leave every output as it is.
uint32_t steady_samples(const Run& r, uint32_t limit) {
  uint32_t k = limit;
  for (int m = 0; m < r.moving_count && k > 0; ++m) {
    const int i = r.moving[m];
    if (!r.sine[i] || r.inc[i] == 0) continue;
    const uint32_t q = r.pg[i] + static_cast<uint32_t>(mod_value(r, i)) * 512u;
    const uint32_t to_edge = half_wave - (q & (half_wave - 1));
    k = std::min(k, (to_edge - 1) / r.inc[i]);
  }
  return k;
}

void skip(Run& r, opl3_chip& c, int16_t* left, uint32_t k) {
  for (int m = 0; m < r.moving_count; ++m) r.pg[r.moving[m]] += k * r.inc[r.moving[m]];
  const int32_t m0 = mix(r, r.mask_a, r.still_a);
  c.mixbuff[0] = m0;
  c.mixbuff[1] = mix(r, r.mask_b, r.still_b);
  std::fill(left, left + k, clip(m0));
  advance_chip(r, c, k);
}

}  // namespace

void fm_advance_counters(opl3_chip& c, uint32_t k) {
  uint32_t noise = c.noise;
  for (uint32_t i = 0; i < k; ++i) {
    if (noise & 1) noise ^= 0x800302;
    noise >>= 1;
  }
  c.noise = noise;
  // Tremolo steps after each sample whose timer ends in 0x3F, vibrato after each ending in 0x3FF.
  const uint32_t t0 = c.timer, t1 = t0 + k;
  const uint32_t trem_steps = t1 / 64 - t0 / 64;
  c.tremolopos = static_cast<uint8_t>((c.tremolopos + trem_steps) % 210);
  if (k > 0)
    c.tremolo = static_cast<uint8_t>(c.tremolopos < 105 ? c.tremolopos >> c.tremoloshift
                                                        : (210 - c.tremolopos) >> c.tremoloshift);
  const uint32_t vib_steps = t1 / 1024 - t0 / 1024;
  c.vibpos = static_cast<uint8_t>((c.vibpos + vib_steps) & 7);
  c.timer = static_cast<uint16_t>(t1);
  c.writebuf_samplecnt += k;
}

bool fm_chip_silent(const opl3_chip& c) {
  if (c.newm || (c.rhy & 0x20) || c.tremolopos >= 210) return false;
  if (c.writebuf[c.writebuf_cur % OPL_WRITEBUF_SIZE].reg & 0x200) return false;   // buffered writes pending
  for (const opl3_slot& s : c.slot)
    if (s.eg_gen != 0 || s.key != 0 || s.eg_rout != 0x1FF || s.reg_wf > 3) return false;
  return true;
}

size_t fm_silence_run(opl3_chip& c, int16_t* left, size_t n) {
  if (n == 0 || !fm_chip_silent(c)) return 0;
  Run r;
  if (!load(r, c)) return 0;
  find_moving(r);
  size_t done = 0;
  while (done < n) {
    uint32_t limit = static_cast<uint32_t>(std::min<size_t>(n - done, 1u << 16));
    if (r.any_vibrato) limit = std::min<uint32_t>(limit, 1024 - (c.timer & 1023));
    const uint32_t k = settled(r) ? steady_samples(r, limit) : 0;
    if (k > 0) {
      skip(r, c, left + done, k);
      done += k;
    } else {
      step(r, c, left + done);
      ++done;
    }
  }
  store(r, c);
  return done;
}

}  // namespace machine
