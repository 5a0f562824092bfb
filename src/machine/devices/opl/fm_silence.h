#pragma once
// Fast-forward of the FM core through silence.
//
// When every one of the 36 operator slots is keyed off with its envelope at
// rest ("off", attenuation 0x1FF), rhythm mode is off and the chip is in OPL2
// mode, the core's output and its future depend on little: each slot's phase
// accumulator, the sign of each sine slot's phase (a silent sine slot outputs
// -1 on the negative half wave, 0 on the positive, and feedback and
// modulation chains pass those -1s on), the envelope timer, tremolo and
// vibrato positions, the noise register, the write-buffer sample count and
// the mix. fm_silence_run() advances exactly those fields the way the core's
// sample generator does, without the core's envelope and waveform work.
//
// One thing it leaves alone: each slot's eg_out and eg_inc, which the core
// overwrites before it reads them on every sample. The caller renders the
// last sample before anybody looks at the chip (a register write, the end of
// a render) with OPL3_Generate itself, which sets them as the core would.
#include <cstddef>
#include <cstdint>

#include "machine/devices/opl/fm_core.h"

namespace machine {

// Whether the chip is silent in the sense above and fm_silence_run may stand in
// for the core.
bool fm_chip_silent(const opl3_chip& chip);

// Renders up to n samples of a silent chip, storing its first (left) output
// into left[0..]. Returns the number of samples rendered: 0 when the chip is not
// silent or its operator wiring is not the plain two-operator one.
size_t fm_silence_run(opl3_chip& chip, int16_t* left, size_t n);

// Advances what the core counts from sample to sample regardless of the
// operators over k samples: the noise register, the envelope timer, the
// tremolo and vibrato positions and the write-buffer sample count (with no
// buffered writes pending and the tremolo position below 210).
void fm_advance_counters(opl3_chip& chip, uint32_t k);

}  // namespace machine
