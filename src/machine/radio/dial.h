#pragma once
// The radio's dial as the CAT connection reads it, how it is shown, and the
// arithmetic of tuning it from the audio: in an upper-sideband mode a signal
// heard at a hertz of audio is at the dial plus a, in a lower-sideband mode at
// the dial minus a.
#include <optional>
#include <string>

namespace machine {

struct Dial {
  double frequency_hz = 0;
  std::string mode;   // as the radio's library names it: "USB", "LSB", "CW", "PKTUSB", ...
};

// "14.063500 MHz USB".
std::string dial_label(const Dial& dial);

enum class Sideband { upper, lower, none };
// USB, CW, PKTUSB, RTTYR and the other upper modes; LSB, CWR, PKTLSB, RTTY
// (lower on the radios of the amateur bands) and the other lower ones; none for
// AM, FM and modes without one.
Sideband sideband_of(const std::string& mode);

// The dial at which a signal now heard at audio_hz comes to target_hz; nothing
// in a mode without a sideband.
std::optional<double> dial_bringing(const Dial& dial, double audio_hz, double target_hz);

}  // namespace machine
