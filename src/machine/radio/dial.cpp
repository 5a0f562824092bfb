#include "machine/radio/dial.h"

#include <cmath>
#include <cstdio>

namespace machine {

std::string dial_label(const Dial& dial) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f MHz", dial.frequency_hz / 1e6);
  return dial.mode.empty() ? std::string(text) : std::string(text) + " " + dial.mode;
}

Sideband sideband_of(const std::string& mode) {
  for (const char* upper : {"USB", "CW", "PKTUSB", "RTTYR", "ECSSUSB", "SAH", "FAX"})
    if (mode == upper) return Sideband::upper;
  for (const char* lower : {"LSB", "CWR", "PKTLSB", "RTTY", "ECSSLSB", "SAL"})
    if (mode == lower) return Sideband::lower;
  return Sideband::none;
}

std::optional<double> dial_bringing(const Dial& dial, double audio_hz, double target_hz) {
  // The signal's radio frequency is dial + s * audio; at the new dial it must
  // be new + s * target, so new = dial + s * (audio - target).
  switch (sideband_of(dial.mode)) {
    case Sideband::upper: return std::round(dial.frequency_hz + (audio_hz - target_hz));
    case Sideband::lower: return std::round(dial.frequency_hz - (audio_hz - target_hz));
    case Sideband::none: break;
  }
  return std::nullopt;
}

}  // namespace machine
