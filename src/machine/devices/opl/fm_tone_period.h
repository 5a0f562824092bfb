#pragma once
// Replay of a steady tone, from the states it went through before.
//
// While no register is written, a chip whose envelopes have all settled at a
// level they keep (a sustained note, a key-off at rest, or a rate that never
// moves them), with neither tremolo nor vibrato reaching the output, runs like
// a clock: each slot's phase advances by the same step every sample, and the
// output sees only the phase's low 19 bits, so after P = 2^19 / (the largest
// power of two that divides every step) samples every phase is where it was.
// What else the output depends on (each slot's last two outputs, which make
// its feedback, and the mix) follows from the phases once it has settled.
//
// So from the moment a tone holds, the states it goes through are kept
// as the core renders them, state by state: the mix and the output of each
// slot whose output can change (from those, a slot's feedback history). A
// later stretch of the same tone is read from what is kept, and the chip set
// to the state where it ends (phases advanced by their steps, the counters as
// the core advances them); past the last kept state the core renders on and
// the keeping goes on. When a whole period is kept and the state after it is
// the one it began at, every later period repeats it.
//
// A register write interrupts the tone, but what is kept stays: the same tone
// keyed again (the same registers; a key-on sets the phases to 0, so its
// states come back in the same order) is picked up at the kept state its
// phases point to, once its attack is over and its outputs agree with that
// state. A held tone of other registers is kept in place of it.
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

  // A register was written: the tone is interrupted (what is kept stays, to
  // pick the tone up again when it comes back).
  void interrupt();
  // Everything kept is dropped.
  void forget();
  // Renders n samples (n >= 1) when the chip holds a tone: from the kept
  // states, and through the core past them (keeping them). False, rendering
  // nothing, otherwise: no tone held, the kept tone in a state not kept yet,
  // or a tone this does not keep (until a register is written).
  bool render(opl3_chip& chip, int16_t* left, size_t n);

  // Whether the chip may come to hold a tone before a register is written:
  // not while an envelope is released (it ends at rest, in silence).
  static bool may_come_to_hold(const opl3_chip& chip);

  // The samples read from kept states so far.
  int64_t samples_replayed() const { return samples_replayed_; }

  // Longer periods are not kept.
  static constexpr size_t max_period = size_t{1} << 17;
  // Nor tones with more slots whose outputs change.
  static constexpr size_t max_varying_slots = 8;

 private:
  struct Period;

  bool start(const opl3_chip& chip);
  bool pick_up(const opl3_chip& chip);
  void record(opl3_chip& chip, int16_t* left, size_t n);
  void jump(opl3_chip& chip, int16_t* left, size_t m);
  void follow(opl3_chip& chip, int16_t* left, size_t n);

  std::unique_ptr<Period> period_;   // kept states, or none
  bool following_ = false;           // the chip is in the kept state period_->at
  bool unsuitable_ = false;          // this tone is not kept (until a register is written)
  int64_t samples_replayed_ = 0;
};

}  // namespace machine
