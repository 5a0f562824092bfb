#pragma once
// Replay of a steady tone, period by period.
//
// While no register is written, a chip whose envelopes have all settled at a
// level they keep (a sustained note, a key-off at rest, or a rate that never
// moves them), with neither tremolo nor vibrato reaching the output, runs like
// a clock: each slot's phase advances by the same step every sample, and the
// output sees only the phase's low 19 bits, so after P = 2^19 / (the largest
// power of two that divides every step) samples every phase is where it was.
// What else the output depends on (each slot's last two outputs, which make
// its feedback, and the mix) follows from the phases once it has settled:
// when the state after P samples equals the state at their start, every
// later period repeats that one.
//
// So once a tone has held for a while, the next P samples are rendered by the
// core one by one and kept: for every state along the way, the mix and the
// output of each slot whose output can change (from those, a slot's feedback
// history). If the state then comes back to where it began, later samples of
// the same tone are read from the period, and the chip is set to the state at
// the sample where they end (phases advanced by their steps, the counters as
// the core advances them). A register write ends the tone.
//
// As the other fast paths, it reads and writes the synthesis library's own
// structures (fm_core.h); the last sample of each render goes through the core,
// which sets the fields left alone (eg_out, eg_inc).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "machine/devices/opl/fm_core.h"

namespace machine {

class FmTonePeriod {
 public:
  FmTonePeriod();
  ~FmTonePeriod();

  // A register was written: the tone, and what was kept of it, is over.
  void forget();
  // Renders n samples (n >= 1) when the chip holds a tone that has lasted
  // long enough: from the kept period, or through the core while the period
  // is kept. False, rendering nothing, otherwise (the caller renders them,
  // and they count towards the tone's length).
  bool render(opl3_chip& chip, int16_t* left, size_t n);

  // The samples read from a kept period so far.
  int64_t samples_replayed() const { return samples_replayed_; }

  // A tone is kept once it has held this long, so that the keyed tones of a
  // transmission stay with the other fast paths.
  static constexpr int64_t settle_samples = 16384;
  // Longer periods are not kept.
  static constexpr size_t max_period = size_t{1} << 17;
  // Nor tones with more slots whose outputs change.
  static constexpr size_t max_varying_slots = 8;

 private:
  struct Period;

  bool start(const opl3_chip& chip);
  void record(opl3_chip& chip, int16_t* left, size_t n);
  bool replay(opl3_chip& chip, int16_t* left, size_t n);

  std::unique_ptr<Period> period_;   // being kept, or kept
  int64_t held_samples_ = 0;         // how long the tone has held before it is kept
  bool unsuitable_ = false;          // this tone is not kept (until a register is written)
  int64_t samples_replayed_ = 0;
};

}  // namespace machine
