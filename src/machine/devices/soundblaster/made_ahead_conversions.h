#pragma once
// Conversions made ahead of the DSP's requests: their instants, the filter's
// values at them, and (once an input has finished them at the mixer's gain)
// their levels and 8-bit codes. The sampler fills it while the processor
// halts; the card takes the next code straight from here when its instant is
// the conversion's and the mixer is as it was when the codes were made,
// without a call to the input.
#include <cstdint>

namespace machine {

struct MadeAheadConversions {
  static constexpr int capacity = 64;
  int next = 0;    // the next one to take
  int count = 0;   // values made ahead
  int coded = 0;   // of those, the first `coded` have their level and code
  // Every value taken since the maker last looked was the next one, in
  // turn: then the one at `next` is the next instant's (the values lie an
  // interval apart, the first an interval after the last conversion).
  bool in_step = false;
  // The mixer's change count the codes were made at, and where to read it.
  uint32_t coded_at_changes = 0;
  const uint32_t* mixer_changes = nullptr;
  int64_t instants[capacity] = {};
  float values[capacity] = {};
  float levels[capacity] = {};
  uint8_t codes[capacity] = {};

  // The code of the conversion at t when it is ready, taken; -1 otherwise.
  int take_code(int64_t t_cycles) {
    if (next < coded && instants[next] == t_cycles && *mixer_changes == coded_at_changes) [[likely]]
      return codes[next++];
    return -1;
  }
  // Nothing to do before the next conversion: its value and code are
  // ready, at the mixer's gain as it is.
  bool ready() const { return in_step && next < coded && *mixer_changes == coded_at_changes; }
  // Values made afresh (or none): no code is ready.
  void reset(int values_made) {
    next = 0;
    count = values_made;
    coded = 0;
  }
};

}  // namespace machine
