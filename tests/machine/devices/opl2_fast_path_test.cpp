// The FM synthesizer's fast rendering (the fast-forward through silence and
// the replay of stretches rendered before): the same register-write schedules
// rendered once through the core on every sample and once fast must give the
// same samples and leave the core in the same state. The keyed schedules
// repeat stretches so that replays happen, also at other phases of what a
// replay may or may not depend on. On a bare chip: renders of any length,
// each ending as the core does, and replays that depend on the chip's state
// alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "machine/core/clock.h"
#include "machine/devices/opl/fm_fast_path.h"
#include "fm_capture.h"
#include "machine/devices/opl/opl2.h"

extern "C" {
#include <adplug/nukedopl.h>
}

namespace {

using machine::Opl2;

using Capture = test_support::FmCapture;

struct Write {
  int64_t cycle;
  uint8_t reg, value;
};

// Builds a schedule: register writes a few samples apart at uneven
// sub-sample times, and pauses measured in seconds.
class Schedule {
 public:
  void reg(uint8_t r, uint8_t v) {
    writes_.push_back({t_, r, v});
    t_ += 37 + (static_cast<int64_t>(writes_.size()) * 13) % 29;
  }
  void pause(double seconds) { t_ += static_cast<int64_t>(seconds * machine::pit_input_hz); }
  void pause_samples(int64_t samples) { t_ += Opl2::sample_time_cycles(samples); }
  // The next write a few cycles into sample k.
  void at_sample(int64_t k) { t_ = Opl2::sample_time_cycles(k) + 5; }
  // A state snapshot is compared here too.
  void checkpoint() { checkpoints_.push_back(t_); }
  int64_t now() const { return t_; }
  const std::vector<Write>& writes() const { return writes_; }
  const std::vector<int64_t>& checkpoints() const { return checkpoints_; }

  // The program's start-up: every register cleared, waveform selection
  // allowed, the sine voice loaded into channels 0..6.
  void program_setup() {
    for (int r = 0x01; r <= 0xF5; ++r) reg(static_cast<uint8_t>(r), 0);
    reg(0x01, 0x20);
    for (int ch = 0; ch <= 6; ++ch) {
      const int m = ch < 3 ? ch : ch < 6 ? ch + 5 : ch + 10;
      const uint8_t voice[][3] = {{0x20, 0x00, 0x21}, {0x40, 0x3F, 0x00}, {0x60, 0x00, 0xDF},
                                  {0x80, 0x00, 0x0E}, {0xE0, 0x00, 0x00}};
      for (const auto& v : voice) {
        reg(static_cast<uint8_t>(v[0] + m), v[1]);
        reg(static_cast<uint8_t>(v[0] + m + 3), v[2]);
      }
      reg(static_cast<uint8_t>(0xC0 + ch), 0x00);
    }
  }
  // The program's 850 Hz tone on channel 0, on and off.
  void tone_on() {
    reg(0x20, 0x00);
    reg(0x23, 0x21);
    reg(0x43, 0x00);
    reg(0xA0, 0x2D);
    reg(0xB0, 0x36);
  }
  void tone_off() { reg(0xB0, 0x16); }

 private:
  std::vector<Write> writes_;
  std::vector<int64_t> checkpoints_;
  int64_t t_ = 0;
};

// The core's state with its internal pointers made relative to the chip, so
// that two chips at different addresses compare byte for byte.
std::vector<unsigned char> chip_bytes(const opl3_chip& chip) {
  opl3_chip copy;
  std::memcpy(static_cast<void*>(&copy), &chip, sizeof copy);
  const auto base = reinterpret_cast<uintptr_t>(&chip);
  auto relative = [base](auto*& p) {
    if (p) p = reinterpret_cast<std::remove_reference_t<decltype(p)>>(reinterpret_cast<uintptr_t>(p) - base);
  };
  for (auto& s : copy.slot) {
    relative(s.channel);
    relative(s.chip);
    relative(s.mod);
    relative(s.trem);
  }
  for (auto& c : copy.channel) {
    relative(c.slots[0]);
    relative(c.slots[1]);
    relative(c.pair);
    relative(c.chip);
    for (auto& o : c.out) relative(o);
  }
  std::vector<unsigned char> bytes(sizeof copy);
  std::memcpy(bytes.data(), static_cast<const void*>(&copy), sizeof copy);
  return bytes;
}
std::vector<unsigned char> chip_bytes(const Opl2& opl) { return chip_bytes(*static_cast<const opl3_chip*>(opl.core_state())); }

struct Rendering {
  std::vector<int16_t> samples;
  std::vector<std::vector<unsigned char>> states;   // at each checkpoint, then at the end
  int64_t fast_forwarded = 0, replayed = 0;
};

Rendering render(const Schedule& s, int64_t end_cycles, bool fast, bool tone_replay = true) {
  Opl2 opl;
  Capture cap;
  cap.listen_to(opl);
  opl.set_fast_rendering(fast);
  opl.set_tone_replay(tone_replay);
  Rendering r;
  size_t next_checkpoint = 0;
  const auto& cps = s.checkpoints();
  auto take_checkpoints_before = [&](int64_t t) {
    while (next_checkpoint < cps.size() && cps[next_checkpoint] <= t) {
      opl.render_until(cps[next_checkpoint++]);
      r.states.push_back(chip_bytes(opl));
    }
  };
  for (const Write& w : s.writes()) {
    take_checkpoints_before(w.cycle);
    opl.write_port(Opl2::address_port, w.reg, w.cycle);
    opl.write_port(Opl2::data_port, w.value, w.cycle);
  }
  take_checkpoints_before(end_cycles);
  opl.render_until(end_cycles);
  r.states.push_back(chip_bytes(opl));
  r.samples = std::move(cap.samples);
  r.fast_forwarded = opl.samples_fast_forwarded();
  r.replayed = opl.samples_replayed();
  return r;
}

// The same schedule on a bare core given every write as the chip's registers
// pass it on (the OPL2's waveform selection; the timers stay outside), even a
// register written again with the value it holds, which the chip need not
// bring its output up to.
Rendering render_bare(const Schedule& s, int64_t end_cycles) {
  opl3_chip chip;
  OPL3_Reset(&chip, static_cast<Bit32u>(Opl2::rate_hz + 0.5));
  std::array<uint8_t, 256> regs{};
  Rendering r;
  auto render_until = [&](int64_t t) {
    Bit16s frame[2];
    while (static_cast<int64_t>(r.samples.size()) < Opl2::samples_before(t)) {
      OPL3_Generate(&chip, frame);
      r.samples.push_back(frame[0]);
    }
  };
  auto is_waveform = [](int reg) { return reg >= 0xE0 && reg <= 0xF5 && ((reg - 0xE0) & 7) < 6; };
  auto apply = [&](int reg) {
    const uint8_t v = is_waveform(reg) ? ((regs[1] & 0x20) ? regs[reg] & 3 : 0) : regs[reg];
    OPL3_WriteReg(&chip, static_cast<Bit16u>(reg), v);
  };
  size_t next_checkpoint = 0;
  const auto& cps = s.checkpoints();
  auto take_checkpoints_before = [&](int64_t t) {
    while (next_checkpoint < cps.size() && cps[next_checkpoint] <= t) {
      render_until(cps[next_checkpoint++]);
      r.states.push_back(chip_bytes(chip));
    }
  };
  for (const Write& w : s.writes()) {
    take_checkpoints_before(w.cycle);
    render_until(w.cycle);
    if (w.reg >= 2 && w.reg <= 4) continue;
    const bool select_changed = w.reg == 1 && ((regs[1] ^ w.value) & 0x20);
    regs[w.reg] = w.value;
    apply(w.reg);
    if (select_changed)
      for (int reg = 0xE0; reg <= 0xF5; ++reg)
        if (is_waveform(reg)) apply(reg);
  }
  take_checkpoints_before(end_cycles);
  render_until(end_cycles);
  r.states.push_back(chip_bytes(chip));
  return r;
}

// The first byte where two chip states differ, as a readable place.
std::string first_difference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    const size_t slots = offsetof(opl3_chip, slot), slots_end = slots + sizeof(opl3_slot) * 36;
    if (i >= slots && i < slots_end)
      return "slot " + std::to_string((i - slots) / sizeof(opl3_slot)) + " byte " +
             std::to_string((i - slots) % sizeof(opl3_slot));
    return "chip byte " + std::to_string(i);
  }
  return "none";
}

struct Case {
  const char* name;
  std::function<void(Schedule&)> build;
  // Bounds on the share of samples that did not go through the core (an
  // upper bound of 1: none), and the least share that was replayed.
  double min_skip_share, max_skip_share, min_replay_share;
};

void keyed_half_pixels(Schedule& s) {
  s.program_setup();
  s.pause(0.01);
  for (int i = 0; i < 120; ++i) {
    if (i % 2 == 0)
      s.tone_on();
    else
      s.tone_off();
    s.pause(1.0 / 245 - 0.0002);
    if (i % 17 == 0) s.checkpoint();
  }
  s.tone_off();
  s.pause(0.3);
}

// Keyed as the program keys: the key-off written again at every blank
// half-pixel, and the voice's unchanged registers at every key-on.
void keyed_with_idle_key_offs(Schedule& s) {
  s.program_setup();
  s.pause(0.01);
  for (int i = 0; i < 490; ++i) {
    const bool ink = i < 245 ? (i % 7) < 3 : false;   // then a second of idle fill
    if (ink)
      s.tone_on();
    else
      s.tone_off();
    s.pause(1.0 / 245 - 0.0002);
    if (i % 61 == 0) s.checkpoint();
  }
}

// The note select changed under a held note whose envelope follows the key
// scale: it acts at the next F-number write, even one of the same value.
void note_select_then_the_same_f_number(Schedule& s) {
  s.program_setup();
  s.reg(0x23, 0x31);   // key scale rate on the carrier
  s.reg(0x63, 0x54);   // a slow attack and decay, so that the rate shows
  s.reg(0x83, 0x24);
  s.reg(0xA0, 0x2D);
  s.reg(0xB0, 0x36);
  s.pause(0.05);
  s.checkpoint();
  s.reg(0x08, 0x40);
  s.pause(0.05);
  s.checkpoint();
  s.reg(0xA0, 0x2D);
  s.pause(0.2);
  s.checkpoint();
  s.reg(0xB0, 0x16);
  s.pause(0.2);
}

void keyed_morse(Schedule& s) {
  s.program_setup();
  const char* code = "-.-. --.-  -.. .";
  for (const char* c = code; *c; ++c) {
    if (*c == ' ') {
      s.pause(0.18);
      continue;
    }
    s.tone_on();
    s.pause(*c == '-' ? 0.18 : 0.06);
    s.tone_off();
    s.pause(0.06);
    s.checkpoint();
  }
  s.pause(0.5);
}

// Channel 0 with a voice of its own keyed on for `on` samples every `period`
// samples, each key write at the same place in its sample: the stretches
// repeat, and replaying one must depend on what the voice uses. A second run
// of keyings with another period brings the same voice back at other phases
// of the chip's counters.
void keyed_voice(Schedule& s, const std::vector<std::array<uint8_t, 2>>& voice, int64_t period, int64_t on,
                 int keyings, int64_t second_period) {
  s.program_setup();
  for (const auto& r : voice) s.reg(r[0], r[1]);
  s.reg(0xA0, 0xC3);
  int64_t at = Opl2::samples_before(s.now()) + 10;
  for (int i = 0; i < 2 * keyings; ++i) {
    s.at_sample(at);
    s.reg(0xB0, 0x36);
    s.at_sample(at + on);
    s.reg(0xB0, 0x16);
    at += i < keyings ? period : second_period;
    if (i % 37 == 0) s.checkpoint();
  }
  s.pause(0.1);
}

// A carrier attack and decay (key-scaled to rate 39) that step every 8
// samples in a pattern of 8, keyed every 600: the same envelope timer phase
// comes back every 8th keying.
void keyed_slow_envelope(Schedule& s) {
  keyed_voice(s, {{0x23, 0x11}, {0x63, 0x77}, {0x83, 0x2F}, {0x60, 0xFF}, {0x40, 0x20}, {0x80, 0x0F}}, 600, 300, 160,
              608);
}

// A fast carrier attack and decay (key-scaled to rate 59) whose step pattern
// of 8 looks at the three lowest timer bits, keyed every 604 samples: the
// same phase comes back every second keying.
void keyed_fast_envelope(Schedule& s) {
  keyed_voice(s, {{0x23, 0x11}, {0x63, 0xCC}, {0x83, 0x0F}, {0x60, 0xFF}, {0x40, 0x28}, {0x80, 0x0F}}, 604, 300, 120,
              600);
}

// Channel 0 keyed every 1024 samples, 32 keyings at one F-number, 32 at a
// neighbouring one, and so on, while channel 1 sits keyed off at a pitch whose
// phase (and so its silent -1s in the mix) comes back every 32 keyings.
void keyed_with_idle_voice(Schedule& s) {
  s.program_setup();
  s.reg(0x21, 0x08);
  s.reg(0x24, 0x28);
  s.reg(0xA1, 0x00);
  s.reg(0xB1, 0x1D);
  int64_t at = Opl2::samples_before(s.now()) + 10;
  for (int i = 0; i < 140; ++i) {
    s.at_sample(at - 100);
    s.reg(0xA0, (i / 32) % 2 ? 0xC4 : 0xC3);
    s.at_sample(at);
    s.reg(0xB0, 0x36);
    s.at_sample(at + 400);
    s.reg(0xB0, 0x16);
    at += 1024;
    if (i % 37 == 0) s.checkpoint();
  }
  s.pause(0.1);
}

// Tones longer than the stretches the replay takes at once.
void keyed_long_tones(Schedule& s) { keyed_voice(s, {}, 40000, 20000, 6, 40008); }

// Deep tremolo on both operators, keyed every 448 samples: the tremolo comes
// back to the same place every 30th keying; then every 456, at other steps.
void keyed_tremolo(Schedule& s) {
  keyed_voice(s, {{0xBD, 0x80}, {0x23, 0xA1}, {0x20, 0x81}, {0x40, 0x10}, {0x60, 0xFF}, {0x80, 0x0F}}, 448, 224,
              160, 456);
}

// Deep vibrato on the carrier, keyed every 1024 samples: the vibrato comes
// back to the same place every 8th keying; then every 1032, at other steps.
void keyed_vibrato(Schedule& s) {
  keyed_voice(s, {{0xBD, 0x40}, {0x23, 0x61}, {0x83, 0x0F}}, 1024, 512, 60, 1032);
}

// Both feedback connections and feedback depths, several multipliers.
void feedback_voices(Schedule& s) {
  s.program_setup();
  const uint8_t fb_conn[] = {0x0E, 0x07, 0x02, 0x0B};
  for (int round = 0; round < 6; ++round) {
    for (int ch = 1; ch <= 4; ++ch) {
      const int m = ch < 3 ? ch : ch + 5;
      s.reg(static_cast<uint8_t>(0x20 + m), static_cast<uint8_t>(0x20 | ((round + ch) & 0x0F)));
      s.reg(static_cast<uint8_t>(0x40 + m), static_cast<uint8_t>(round * 3));
      s.reg(static_cast<uint8_t>(0x60 + m), 0xF4);
      s.reg(static_cast<uint8_t>(0x80 + m), 0x0F);
      s.reg(static_cast<uint8_t>(0xC0 + ch), fb_conn[(round + ch) % 4]);
      s.reg(static_cast<uint8_t>(0xA0 + ch), static_cast<uint8_t>(0x40 + 37 * ch + round));
      s.reg(static_cast<uint8_t>(0xB0 + ch), static_cast<uint8_t>(0x20 | ((ch + 2) << 2) | (round & 3)));
    }
    s.pause(0.03);
    for (int ch = 1; ch <= 4; ++ch) s.reg(static_cast<uint8_t>(0xB0 + ch), static_cast<uint8_t>((ch + 2) << 2));
    s.pause(0.15 + 0.05 * round);
    s.checkpoint();
  }
}

// Deep vibrato and tremolo on high F-numbers, silences over many vibrato steps.
void vibrato_tremolo(Schedule& s) {
  s.program_setup();
  s.reg(0xBD, 0xC0);
  s.reg(0x21, 0xC2);
  s.reg(0x24, 0xE1);
  s.reg(0x41, 0x10);
  s.reg(0x61, 0xF8);
  s.reg(0x81, 0x0F);
  s.reg(0x64, 0xF8);
  s.reg(0x84, 0x0F);
  s.reg(0xC1, 0x06);
  for (int round = 0; round < 5; ++round) {
    s.reg(0xA1, static_cast<uint8_t>(0xF0 + round));
    s.reg(0xB1, static_cast<uint8_t>(0x23 | (round << 2)));
    s.pause(0.02);
    s.reg(0xB1, static_cast<uint8_t>(0x03 | (round << 2)));
    s.pause(0.4);
    s.checkpoint();
    if (round == 2) s.reg(0xBD, 0x00);   // shallow vibrato and tremolo from here on
  }
}

// Waveform selection switched on and off, every waveform on carriers and modulators.
void waveforms(Schedule& s) {
  s.program_setup();
  for (int round = 0; round < 8; ++round) {
    s.reg(0x01, round % 3 == 2 ? 0x00 : 0x20);
    for (int ch = 0; ch < 3; ++ch) {
      s.reg(static_cast<uint8_t>(0xE0 + ch), static_cast<uint8_t>((round + ch) & 3));
      s.reg(static_cast<uint8_t>(0xE3 + ch), static_cast<uint8_t>((round + 2 * ch + 1) & 3));
      s.reg(static_cast<uint8_t>(0x40 + ch), 0x08);
      s.reg(static_cast<uint8_t>(0x60 + ch), 0xFF);
      s.reg(static_cast<uint8_t>(0x80 + ch), 0x0C);   // the modulators come to rest too
      s.reg(static_cast<uint8_t>(0xC0 + ch), static_cast<uint8_t>(round & 1 ? 0x05 : 0x0C));
      s.reg(static_cast<uint8_t>(0xA0 + ch), static_cast<uint8_t>(0x81 + 50 * ch));
      s.reg(static_cast<uint8_t>(0xB0 + ch), static_cast<uint8_t>(0x31 + 4 * ch));
    }
    s.pause(0.01);
    for (int ch = 0; ch < 3; ++ch) s.reg(static_cast<uint8_t>(0xB0 + ch), static_cast<uint8_t>(0x11 + 4 * ch));
    s.pause(0.1);
    s.reg(0xE3, static_cast<uint8_t>(round & 3));   // waveform changed during silence
    s.pause(0.05);
    s.checkpoint();
  }
}

// A phase step of more than a half wave per sample, and the slowest pitches.
void extreme_pitches(Schedule& s) {
  s.program_setup();
  s.reg(0x23, 0x2F);
  s.reg(0x20, 0x0F);
  s.reg(0x40, 0x00);
  s.reg(0xC0, 0x0E);
  s.reg(0xA0, 0xFF);
  s.reg(0xB0, 0x3F);
  s.pause(0.01);
  s.reg(0xB0, 0x1F);
  s.pause(0.2);
  s.checkpoint();
  s.reg(0xA0, 0x01);
  s.reg(0xB0, 0x20);
  s.pause(0.01);
  s.reg(0xB0, 0x00);
  s.pause(0.2);
  s.reg(0xA0, 0x00);   // a frozen phase
  s.pause(0.1);
}

// Key-on right after the envelope comes to rest, key-off before it does, and
// silences of a few samples.
void short_silences(Schedule& s) {
  s.program_setup();
  for (int off = 150; off < 260; off += 3) {
    s.tone_on();
    s.pause_samples(40 + off % 7);
    s.tone_off();
    s.pause_samples(off);
  }
  s.checkpoint();
  for (int gap = 1; gap < 12; ++gap) {
    s.tone_on();
    s.pause_samples(30);
    s.tone_off();
    s.pause(0.01);
    s.pause_samples(gap);
    s.reg(0xA0, 0x2D);   // a write inside the silence, then key-on
    s.pause_samples(gap % 3);
  }
  s.pause(0.1);
}

// Rhythm mode keeps the core running; the fast-forward resumes after it is off.
void rhythm(Schedule& s) {
  s.program_setup();
  s.reg(0xA6, 0x50);
  s.reg(0xB6, 0x09);
  s.reg(0xA7, 0x60);
  s.reg(0xB7, 0x0A);
  s.reg(0xA8, 0x70);
  s.reg(0xB8, 0x0B);
  s.reg(0xBD, 0x3F);
  s.pause(0.05);
  s.reg(0xBD, 0x20);
  s.pause(0.3);
  s.checkpoint();
  s.reg(0xBD, 0x00);
  s.pause(0.3);
}

void silent_from_reset(Schedule& s) { s.pause(1.0); }

void held_tone(Schedule& s) {
  s.program_setup();
  s.tone_on();
  s.pause(0.5);
}

// The tune-up: the tone held for seconds, its level changed part-way (which
// ends the tone that was kept; the new one is kept again), then released.
void held_tone_long(Schedule& s) {
  s.program_setup();
  s.tone_on();
  for (int i = 0; i < 8; ++i) {
    s.pause(0.45);
    s.checkpoint();
  }
  s.reg(0x43, 0x04);
  for (int i = 0; i < 8; ++i) {
    s.pause(0.45);
    s.checkpoint();
  }
  s.tone_off();
  s.pause(0.2);
}

// Held tones of other voices: an audible modulator feeding back into itself
// (its outputs, and so its feedback, change every sample), two channels at
// different pitches (a longer period), and a tremolo on a modulator too
// quiet for it to reach the output.
void held_tones_of_other_voices(Schedule& s) {
  s.program_setup();
  s.reg(0x21, 0x21);
  s.reg(0x24, 0x21);
  s.reg(0x41, 0x18);
  s.reg(0x61, 0xF0);
  s.reg(0x64, 0xF0);
  s.reg(0x81, 0x0F);
  s.reg(0x84, 0x0F);
  s.reg(0xC1, 0x0C);   // feedback 6, frequency modulation
  s.reg(0xA1, 0x41);
  s.reg(0xB1, 0x31);
  s.pause(3.0);
  s.checkpoint();
  s.reg(0xB1, 0x11);
  s.pause(0.2);
  s.tone_on();
  s.reg(0x22, 0x21);
  s.reg(0x25, 0x21);
  s.reg(0x42, 0x3F);
  s.reg(0x45, 0x00);
  s.reg(0x65, 0xF0);
  s.reg(0x85, 0x0F);
  s.reg(0xA2, 0x98);
  s.reg(0xB2, 0x2D);
  s.pause(4.0);
  s.checkpoint();
  s.reg(0xB2, 0x0D);
  s.reg(0x20, 0x80);   // tremolo on the silent modulator of the held tone
  s.reg(0xBD, 0x80);
  s.pause(3.5);
}

// Any register with any value, at random times.
void random_writes(Schedule& s, unsigned seed) {
  std::mt19937 rng(seed);
  s.program_setup();
  for (int i = 0; i < 400; ++i) {
    const unsigned pick = rng() % 10;
    uint8_t r;
    if (pick < 3)
      r = static_cast<uint8_t>(0xB0 + rng() % 9);   // keys, often
    else if (pick == 3)
      r = 0xBD;
    else
      r = static_cast<uint8_t>(0x20 + rng() % 0xD6);
    uint8_t v = static_cast<uint8_t>(rng());
    if (r == 0xBD) v &= 0xDF;   // rhythm mode rarely
    if (r == 0xBD && rng() % 8 == 0) v |= 0x20;
    s.reg(r, v);
    const unsigned gap = rng() % 6;
    if (gap == 0)
      s.pause_samples(rng() % 4);
    else if (gap < 3)
      s.pause_samples(rng() % 300);
    else if (gap < 5)
      s.pause(0.01 * (rng() % 30));
    else
      for (int ch = 0; ch < 9; ++ch) s.reg(static_cast<uint8_t>(0xB0 + ch), static_cast<uint8_t>(rng() & 0x1F));
    if (i % 50 == 0) s.checkpoint();
  }
  // Everything keyed off with a release that ends, then a long silence.
  s.reg(0xBD, 0);
  for (int r = 0x80; r <= 0x95; ++r) s.reg(static_cast<uint8_t>(r), 0x0F);
  for (int ch = 0; ch < 9; ++ch) s.reg(static_cast<uint8_t>(0xB0 + ch), 0);
  s.pause(3.0);
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Opl2FastPath : public ::testing::TestWithParam<Case> {};

TEST_P(Opl2FastPath, SameSamplesAndSameCoreState) {
  Schedule s;
  GetParam().build(s);
  const int64_t end = s.now() + 1;
  const Rendering full = render(s, end, false);
  const Rendering fast = render(s, end, true);
  const Rendering bare = render_bare(s, end);
  // The fast paths without the held tone's replay, as a benchmark compares them.
  const Rendering without_tone_replay = render(s, end, true, false);
  EXPECT_EQ(full.fast_forwarded, 0);
  EXPECT_EQ(full.replayed, 0);
  ASSERT_EQ(full.samples.size(), bare.samples.size());
  for (size_t i = 0; i < full.samples.size(); ++i)
    ASSERT_EQ(full.samples[i], bare.samples[i]) << "sample " << i << " beside the bare core";
  ASSERT_EQ(without_tone_replay.samples, full.samples) << "without the held tone's replay";
  ASSERT_TRUE(without_tone_replay.states == full.states) << "without the held tone's replay";
  ASSERT_EQ(full.states.size(), bare.states.size());
  for (size_t i = 0; i < full.states.size(); ++i)
    EXPECT_TRUE(full.states[i] == bare.states[i]) << "state " << i << " beside the bare core differs at "
                                                  << first_difference(full.states[i], bare.states[i]);
  ASSERT_EQ(full.samples.size(), fast.samples.size());
  ASSERT_EQ(full.samples.size(), static_cast<size_t>(Opl2::samples_before(end)));
  for (size_t i = 0; i < full.samples.size(); ++i)
    ASSERT_EQ(full.samples[i], fast.samples[i]) << "sample " << i;
  ASSERT_EQ(full.states.size(), fast.states.size());
  for (size_t i = 0; i < full.states.size(); ++i)
    EXPECT_TRUE(full.states[i] == fast.states[i])
        << "state " << i << " of " << full.states.size() << " differs at " << first_difference(full.states[i], fast.states[i]);
  const double total = static_cast<double>(fast.samples.size());
  const double skipped = static_cast<double>(fast.fast_forwarded + fast.replayed) / total;
  const double replayed = static_cast<double>(fast.replayed) / total;
  RecordProperty("skip_share", std::to_string(skipped));
  RecordProperty("replay_share", std::to_string(replayed));
  EXPECT_GE(skipped, GetParam().min_skip_share);
  if (GetParam().max_skip_share < 1.0) {
    EXPECT_LE(skipped, GetParam().max_skip_share);
  }
  EXPECT_GE(replayed, GetParam().min_replay_share);
}

INSTANTIATE_TEST_SUITE_P(
    Schedules, Opl2FastPath,
    ::testing::Values(Case{"keyed_half_pixels", keyed_half_pixels, 0.6, 1.0, 0.25},
                      Case{"keyed_morse", keyed_morse, 0.4, 1.0, 0.05},
                      Case{"keyed_with_idle_key_offs", keyed_with_idle_key_offs, 0.6, 1.0, 0.2},
                      Case{"note_select_then_the_same_f_number", note_select_then_the_same_f_number, 0.0, 1.0, 0.0},
                      Case{"keyed_slow_envelope", keyed_slow_envelope, 0.3, 1.0, 0.2},
                      Case{"keyed_fast_envelope", keyed_fast_envelope, 0.3, 1.0, 0.2},
                      Case{"keyed_with_idle_voice", keyed_with_idle_voice, 0.2, 1.0, 0.2},
                      Case{"keyed_long_tones", keyed_long_tones, 0.3, 1.0, 0.3},
                      Case{"keyed_tremolo", keyed_tremolo, 0.3, 1.0, 0.2},
                      Case{"keyed_vibrato", keyed_vibrato, 0.3, 1.0, 0.2},
                      Case{"feedback_voices", feedback_voices, 0.3, 1.0, 0.0},
                      Case{"vibrato_tremolo", vibrato_tremolo, 0.5, 1.0, 0.0},
                      Case{"waveforms", waveforms, 0.2, 1.0, 0.0},
                      Case{"extreme_pitches", extreme_pitches, 0.3, 1.0, 0.0},
                      Case{"short_silences", short_silences, 0.05, 1.0, 0.0},
                      Case{"rhythm", rhythm, 0.2, 0.6, 0.0},
                      Case{"silent_from_reset", silent_from_reset, 0.99, 1.0, 0.0},
                      Case{"held_tone", held_tone, 0.0, 0.02, 0.0},
                      Case{"held_tone_long", held_tone_long, 0.45, 1.0, 0.45},
                      Case{"held_tones_of_other_voices", held_tones_of_other_voices, 0.3, 1.0, 0.3},
                      Case{"random_1", [](Schedule& s) { random_writes(s, 1); }, 0.1, 1.0, 0.0},
                      Case{"random_2", [](Schedule& s) { random_writes(s, 2); }, 0.1, 1.0, 0.0},
                      Case{"random_3", [](Schedule& s) { random_writes(s, 3); }, 0.1, 1.0, 0.0},
                      Case{"random_4", [](Schedule& s) { random_writes(s, 4); }, 0.1, 1.0, 0.0}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });


// ---- The fast path on a bare chip ----

std::unique_ptr<opl3_chip> reset_chip() {
  auto chip = std::make_unique<opl3_chip>();
  OPL3_Reset(chip.get(), static_cast<Bit32u>(Opl2::rate_hz + 0.5));
  return chip;
}

// Register writes, then renders of these lengths one after the other.
struct Step {
  std::vector<std::array<uint8_t, 2>> writes;
  std::vector<size_t> pieces;
};
struct ChipCase {
  const char* name;
  std::vector<Step> steps;
};
void PrintTo(const ChipCase& c, std::ostream* os) { *os << c.name; }

class FmFastPathPieces : public ::testing::TestWithParam<ChipCase> {};

// Each render, whatever its length, gives the core's samples and leaves the
// chip as the core running sample by sample does.
TEST_P(FmFastPathPieces, EveryRenderEndsAsTheCore) {
  const auto fast = reset_chip(), core = reset_chip();
  machine::FmFastPath path;
  std::vector<int16_t> got, want;
  int piece_no = 0;
  for (const Step& step : GetParam().steps) {
    for (const auto& w : step.writes) {
      OPL3_WriteReg(fast.get(), w[0], w[1]);
      OPL3_WriteReg(core.get(), w[0], w[1]);
    }
    for (const size_t n : step.pieces) {
      got.assign(n, 0x5555);
      want.assign(n, 0);
      path.render(*fast, got.data(), n);
      Bit16s frame[2];
      for (size_t i = 0; i < n; ++i) {
        OPL3_Generate(core.get(), frame);
        want[i] = frame[0];
      }
      ASSERT_EQ(got, want) << "piece " << piece_no << " of " << n << " samples";
      const auto a = chip_bytes(*core), b = chip_bytes(*fast);
      ASSERT_TRUE(a == b) << "piece " << piece_no << ": state differs at " << first_difference(a, b);
      ++piece_no;
    }
  }
  EXPECT_GT(path.samples_fast_forwarded(), 0);
}

// Channel 0 with deep vibrato on both operators at the highest F-number, so
// that each vibrato step moves the phases by a different amount.
const std::vector<std::array<uint8_t, 2>> deep_vibrato_voice = {
    {0xBD, 0xC0}, {0x20, 0x41}, {0x23, 0x42}, {0x40, 0x00}, {0x43, 0x00}, {0x60, 0xFF}, {0x63, 0xFF},
    {0x80, 0x0F}, {0x83, 0x0F}, {0xC0, 0x0E}, {0xA0, 0xFF}};

INSTANTIATE_TEST_SUITE_P(
    Chips, FmFastPathPieces,
    ::testing::Values(
        // Never keyed on: the silent operators' phases (and their -1s on the
        // negative half wave) still follow the vibrato, over many of its steps,
        // rendered in pieces that end before, at and after a step.
        ChipCase{"silent_vibrato",
                 {{deep_vibrato_voice, {1, 1022, 1, 1, 1024, 2, 3000, 1, 40000, 5, 8192, 8193, 7}},
                  {{{0xA0, 0x80}, {0xB0, 0x03}}, {20000, 3, 9000}}}},
        // Keyed on, released into silence, keyed again.
        ChipCase{"release_into_silence",
                 {{deep_vibrato_voice, {10}},
                  {{{0xB0, 0x23}}, {500, 31, 32, 33}},
                  {{{0xB0, 0x03}}, {3, 100, 2000, 20000}},
                  {{{0xB0, 0x2B}}, {9000}},
                  {{{0xB0, 0x0B}}, {4000, 1, 1, 4096}}}},
        // A sine modulator feeding back into itself from reset, and the
        // second output's channel mask.
        ChipCase{"feedback_at_rest",
                 {{{{0x21, 0x01}, {0x24, 0x01}, {0xC1, 0x0F}, {0xA1, 0x55}, {0xB1, 0x1E}}, {1, 2, 3, 50000, 64, 1}}}}),
    [](const ::testing::TestParamInfo<ChipCase>& param) { return std::string(param.param.name); });

// A copy of the chip at another address, its internal pointers moved along,
// and the padding bytes of its slots and channels set to `fill`.
void relocated_copy(const opl3_chip& from, opl3_chip& to, unsigned char fill) {
  std::memcpy(static_cast<void*>(&to), &from, sizeof to);
  const intptr_t shift = reinterpret_cast<intptr_t>(&to) - reinterpret_cast<intptr_t>(&from);
  auto move = [shift](auto*& p) {
    if (p) p = reinterpret_cast<std::remove_reference_t<decltype(p)>>(reinterpret_cast<intptr_t>(p) + shift);
  };
  auto fill_gap = [fill](void* object, size_t begin, size_t end) {
    std::memset(static_cast<unsigned char*>(object) + begin, fill, end - begin);
  };
  for (opl3_slot& s : to.slot) {
    move(s.channel);
    move(s.chip);
    move(s.mod);
    move(s.trem);
    fill_gap(&s, offsetof(opl3_slot, fbmod) + sizeof s.fbmod, offsetof(opl3_slot, mod));
    fill_gap(&s, offsetof(opl3_slot, eg_ksl) + sizeof s.eg_ksl, offsetof(opl3_slot, trem));
    fill_gap(&s, offsetof(opl3_slot, timer) + sizeof s.timer, sizeof s);
  }
  for (opl3_channel& c : to.channel) {
    move(c.slots[0]);
    move(c.slots[1]);
    move(c.pair);
    move(c.chip);
    for (auto& o : c.out) move(o);
    fill_gap(&c, offsetof(opl3_channel, chtype) + sizeof c.chtype, offsetof(opl3_channel, f_num));
    fill_gap(&c, offsetof(opl3_channel, ksv) + sizeof c.ksv, offsetof(opl3_channel, cha));
    fill_gap(&c, offsetof(opl3_channel, chb) + sizeof c.chb, sizeof c);
  }
}

// A replay depends on the state, not on where the chip is or what its padding
// holds: the same stretch from a copy elsewhere with other padding is
// replayed, and the copy ends as the core would leave it.
// The core starts at the chip's first real use: the writes made while nobody
// listens are kept and given to it then, which must leave it as a core started
// at once and given each write as it came. A start-up's writes alone do not
// start it (a run that only receives never loads the library); more than a
// start-up makes do.
TEST(Opl2CoreStart, WritesKeptUntilTheFirstUseLeaveTheCoreAsIfStartedAtOnce) {
  struct StartCase {
    const char* name;
    std::function<void(Schedule&)> unheard;   // the writes before anyone listens
    bool starts_unheard;
  };
  const StartCase cases[] = {
      {"the program's start-up", [](Schedule& s) { s.program_setup(); }, false},
      {"waveforms chosen before and after their selection is allowed",
       [](Schedule& s) {
         s.reg(0xE3, 0x02);
         s.reg(0x01, 0x20);
         s.reg(0xE0, 0x03);
         s.reg(0x01, 0x00);
         s.reg(0xE3, 0x01);
         s.reg(0x01, 0x20);
         s.reg(0x23, 0x21);
         s.reg(0x43, 0x00);
         s.reg(0x63, 0xDF);
       },
       false},
      {"more writes than are kept",
       [](Schedule& s) {
         s.program_setup();
         for (int i = 0; i < 800; ++i) s.reg(0xA0, static_cast<uint8_t>(i));
       },
       true},
      {"none", [](Schedule&) {}, false},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.name);
    Schedule s;
    c.unheard(s);
    const size_t heard_from = s.writes().size();
    s.pause(0.01);
    s.tone_on();
    s.pause(0.05);
    s.tone_off();
    s.pause(0.1);
    const int64_t end = s.now();
    struct Run {
      std::vector<int16_t> samples;
      std::vector<unsigned char> state;
      bool started_unheard = false;
    };
    auto run = [&](bool start_at_once) {
      Opl2 opl;
      Capture cap;
      if (start_at_once) opl.core_state();
      Run r;
      for (size_t i = 0; i < s.writes().size(); ++i) {
        if (i == heard_from) {
          r.started_unheard = opl.core_started();
          cap.listen_to(opl);
        }
        opl.write_port(Opl2::address_port, s.writes()[i].reg, s.writes()[i].cycle);
        opl.write_port(Opl2::data_port, s.writes()[i].value, s.writes()[i].cycle);
      }
      opl.render_until(end);
      r.samples = std::move(cap.samples);
      r.state = chip_bytes(opl);
      return r;
    };
    const Run at_once = run(true), kept = run(false);
    EXPECT_EQ(kept.started_unheard, c.starts_unheard);
    ASSERT_EQ(kept.samples.size(), at_once.samples.size());
    EXPECT_TRUE(std::any_of(at_once.samples.begin(), at_once.samples.end(), [](int16_t v) { return v != 0; }))
        << "the tone is heard";
    for (size_t i = 0; i < kept.samples.size(); ++i) ASSERT_EQ(kept.samples[i], at_once.samples[i]) << "sample " << i;
    EXPECT_TRUE(kept.state == at_once.state) << "the states differ at " << first_difference(kept.state, at_once.state);
  }
}

TEST(FmFastPathReplay, SameStateElsewhereReplays) {
  const auto first = reset_chip();
  for (const auto& w : deep_vibrato_voice) OPL3_WriteReg(first.get(), w[0], w[1]);
  OPL3_WriteReg(first.get(), 0xB0, 0x23);
  Bit16s frame[2];
  for (int i = 0; i < 300; ++i) OPL3_Generate(first.get(), frame);   // into the attack
  const auto moved = std::make_unique<opl3_chip>(), core = std::make_unique<opl3_chip>();
  relocated_copy(*first, *moved, 0xA5);
  relocated_copy(*first, *core, 0xA5);

  machine::FmFastPath path;
  const size_t n = 2000;
  std::vector<int16_t> once(n), again(n, 0x5555), want(n);
  path.render(*first, once.data(), n);
  ASSERT_EQ(path.samples_replayed(), 0);
  path.render(*moved, again.data(), n);
  EXPECT_GE(path.samples_replayed(), static_cast<int64_t>(n) - 32);
  for (size_t i = 0; i < n; ++i) {
    OPL3_Generate(core.get(), frame);
    want[i] = frame[0];
  }
  EXPECT_EQ(once, want);
  EXPECT_EQ(again, want);
  const auto a = chip_bytes(*core), b = chip_bytes(*moved);
  EXPECT_TRUE(a == b) << "state differs at " << first_difference(a, b);
}

// A held tone rendered in pieces of many lengths, as a realtime run's pacing
// and a file's catch-up cut it: while its states are kept (pieces ending just
// before, at and just after the period's end) and while it is replayed, every
// piece gives the core's samples and leaves the chip as the core does. A
// level change ends the tone, and the new one is kept anew; keyed off and on
// again, the same tone is picked up from what was kept once its attack is over.
TEST(FmTonePeriod, AHeldToneInPiecesEndsEveryPieceAsTheCore) {
  const auto fast = reset_chip(), core = reset_chip();
  const std::vector<std::array<uint8_t, 2>> tone = {{0x01, 0x20}, {0x20, 0x00}, {0x23, 0x21}, {0x40, 0x3F},
                                                    {0x43, 0x00}, {0x60, 0x00}, {0x63, 0xDF}, {0x80, 0x00},
                                                    {0x83, 0x0E}, {0xC0, 0x00}, {0xA0, 0x2D}, {0xB0, 0x36}};
  const size_t period = 65536;
  std::vector<size_t> pieces = {1, 2, 497, 8192, 7000, 1, 2, 60000, 5000 - 3, 1, 1, 1, 2, 497};
  for (size_t n : {1u, 2u, 497u, 8192u, 12429u, 65535u, 65536u, 65537u, 200000u}) pieces.push_back(n);
  machine::FmFastPath path;
  auto write = [&](uint8_t reg, uint8_t value) {
    OPL3_WriteReg(fast.get(), reg, value);
    OPL3_WriteReg(core.get(), reg, value);
    path.registers_written();
  };
  std::vector<int16_t> got, want;
  const char* rounds[] = {"first tone", "after a level change", "keyed again"};
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(rounds[round]);
    if (round == 0) {
      for (const auto& w : tone) write(w[0], w[1]);
    } else if (round == 1) {
      write(0x43, 0x08);
    } else {
      write(0xB0, 0x16);   // key off; released into silence
      std::vector<int16_t> release(20000);
      path.render(*fast, release.data(), release.size());
      Bit16s frame[2];
      for (size_t i = 0; i < release.size(); ++i) OPL3_Generate(core.get(), frame);
      write(0xB0, 0x36);
    }
    const int64_t replayed_before = path.samples_replayed();
    size_t done = 0;
    for (const size_t n : pieces) {
      got.assign(n, 0x5555);
      want.assign(n, 0);
      path.render(*fast, got.data(), n);
      Bit16s frame[2];
      for (size_t i = 0; i < n; ++i) {
        OPL3_Generate(core.get(), frame);
        want[i] = frame[0];
      }
      ASSERT_EQ(got, want) << "the piece of " << n << " samples after " << done;
      const auto a = chip_bytes(*core), b = chip_bytes(*fast);
      ASSERT_TRUE(a == b) << "the piece of " << n << " samples after " << done << ": state differs at "
                          << first_difference(a, b);
      done += n;
    }
    // All but the kept period and the pieces' last samples; kept already, all
    // but those and the attack with the rest of the piece it ends in.
    const size_t not_replayed = round < 2 ? period + pieces.size() + 1000 : pieces.size() + 1000;
    EXPECT_GT(path.samples_replayed() - replayed_before, static_cast<int64_t>(done - not_replayed));
  }
}

// Short keyed tones of one voice, each a little longer than the one before,
// with silences between them: each after the first is picked up where its
// attack ends, read from what the tones before it kept, and kept on past it.
TEST(FmTonePeriod, KeyedTonesArePickedUpFromWhatEarlierOnesKept) {
  const auto fast = reset_chip(), core = reset_chip();
  const std::vector<std::array<uint8_t, 2>> voice = {{0x01, 0x20}, {0x20, 0x00}, {0x23, 0x21}, {0x40, 0x3F},
                                                     {0x43, 0x00}, {0x60, 0x00}, {0x63, 0xDF}, {0x80, 0x00},
                                                     {0x83, 0x0E}, {0xC0, 0x00}, {0xA0, 0x2D}};
  machine::FmFastPath path;
  auto write = [&](uint8_t reg, uint8_t value) {
    OPL3_WriteReg(fast.get(), reg, value);
    OPL3_WriteReg(core.get(), reg, value);
    path.registers_written();
  };
  auto render = [&](size_t n) {
    std::vector<int16_t> got(n, 0x5555), want(n);
    path.render(*fast, got.data(), n);
    Bit16s frame[2];
    for (size_t i = 0; i < n; ++i) {
      OPL3_Generate(core.get(), frame);
      want[i] = frame[0];
    }
    ASSERT_EQ(got, want);
    const auto a = chip_bytes(*core), b = chip_bytes(*fast);
    ASSERT_TRUE(a == b) << "state differs at " << first_difference(a, b);
  };
  for (const auto& w : voice) write(w[0], w[1]);
  int64_t tones = 0;
  for (size_t on = 203; on < 4000; on += 211, ++tones) {
    SCOPED_TRACE("a tone of " + std::to_string(on) + " samples");
    write(0xB0, 0x36);
    const int64_t replayed_before = path.samples_replayed();
    ASSERT_NO_FATAL_FAILURE(render(on));
    if (tones > 0) {
      EXPECT_GT(path.samples_replayed() - replayed_before, static_cast<int64_t>(on - 211 - 100));
    }
    write(0xB0, 0x16);
    ASSERT_NO_FATAL_FAILURE(render(900 + 7 * static_cast<size_t>(tones)));
  }
}

}  // namespace
