#pragma once
// The built-in demo signal: a short Feld Hell exchange sent by the program's
// own transmitter (its font, its keying, the FM synthesizer and the card's
// output path) on a board of its own in fast mode, kept in memory and passed
// through the demo channel. Made at start, the same every time.
//
// The program's globals are process-wide: make the signal before the run's
// own board starts the program, which loads them afresh.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "machine/radio/demo_channel.h"
#include "machine/core/audio_io.h"

namespace app {

// One half-pixel the sender keyed: tone on or off, and when it began in the
// received signal's time (seconds from its first sample).
struct DemoHalfPixel {
  bool on = false;
  double start_s = 0;
};

struct DemoSignal {
  double rate_hz = 0;                 // the rate the receiver takes the samples at
  std::vector<float> samples;         // what reaches the receiver's input
  std::vector<DemoHalfPixel> sent;    // every half-pixel of every over, in order
  ChannelSettings channel;
};

// The overs of the exchange, in the order they are sent.
const std::vector<std::string>& demo_exchange();

// The exchange through the given channel (the demo's own by default).
DemoSignal make_demo_signal(const ChannelSettings& channel = ChannelSettings{});

// The signal as the radio's audio, ready for the board's input plug.
std::unique_ptr<machine::AudioSource> demo_audio_source(DemoSignal signal);

}  // namespace app
