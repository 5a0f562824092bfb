/*
 * Changes the trim by starting a new linear segment at the point the old one had reached.
 */
#include "machine/devices/soundblaster/source_clock.h"

#include <algorithm>
#include <cmath>

namespace machine {

void SourceClock::set_trim(double ppm, int64_t from_cycles) {
  ppm = std::clamp(ppm, -InputClockTrim::max_ppm, InputClockTrim::max_ppm);
  if (!trimmed_ && ppm == 0.0) return;   // still the untrimmed mapping
  from_cycles = std::max<int64_t>(from_cycles, 0);
  if (trimmed_) from_cycles = std::max(from_cycles, anchor_cycles_);
  // Worked out before the anchor and scale change, since position_at reads both; otherwise the
  // position would jump.
  anchor_position_ = position_at(from_cycles);
  anchor_cycles_ = from_cycles;
  const double scale = 1e6 / (1e6 + ppm);
  scale_ = std::llround(std::ldexp(scale, scale_bits));
  ppm_ = ppm;
  trimmed_ = true;
}

}  // namespace machine
