#pragma once
// The synthesis library, opened at the chip's first real use (the first
// sample rendered for a listener, or a register write the core must take
// once the chip holds more than a start-up's worth of them): a run that only
// receives never loads it.
#include <cstdint>

#include "machine/devices/opl/fm_core.h"

namespace machine {

// The library's functions that the chip calls.
struct FmCoreLibrary {
  decltype(&::OPL3_Reset) reset;
  decltype(&::OPL3_WriteReg) write_reg;
  decltype(&::OPL3_Generate) generate;
};

// Opened on the first call; throws std::runtime_error when it cannot be.
const FmCoreLibrary& fm_core_library();

// The core's next sample of the chip's first (left) output.
inline int16_t fm_core_sample(opl3_chip& chip) {
  Bit16s frame[2];
  fm_core_library().generate(&chip, frame);
  return frame[0];
}

}  // namespace machine
