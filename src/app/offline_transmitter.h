#pragma once
// Text sent by the program's own transmitter (its font, its keying, the FM
// synthesizer and the card's output path) on a board of its own in fast
// mode, the card's output kept in memory: the demo signal is made this way,
// and the tests make their signals this way.
//
// The program's globals are process-wide: send before a run's own board
// starts the program, which loads them afresh.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "machine/core/audio_io.h"

namespace app {

struct OfflineSending {
  double rate_hz = 8000.0;      // the card's output is kept at this rate
  double lead_in_s = 0.0;       // silence before the first over
  double between_overs_s = 0.0;
  double tail_s = 0.5;          // after the last: the tone's release and silence
  int16_t speed = 0;            // the keying speed setting (0: ordinary)
};

// One half-pixel the keying handler took from its queue: the tone's state
// after it, and the machine time of the handler's call.
struct OfflineHalfPixel {
  bool on = false;
  int64_t at_cycles = 0;
};

struct OfflineTransmission {
  std::vector<float> audio;
  std::vector<OfflineHalfPixel> keyed;
};

// Each over with a space before and after it, paced as the transmit screen
// paces typing. The card's output is kept in the transmission's audio, or
// goes to `sink` when one is given (a file, say; the audio is then empty).
OfflineTransmission transmit_offline(const std::vector<std::string>& overs, const OfflineSending& how,
                                     std::unique_ptr<machine::AudioSink> sink = nullptr);

}  // namespace app
