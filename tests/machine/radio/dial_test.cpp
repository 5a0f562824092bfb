// The dial as shown, the sideband of each mode, and the tuning arithmetic
// that brings a signal heard at one audio frequency to another.
#include <gtest/gtest.h>

#include "machine/radio/dial.h"

namespace {

using machine::Dial;

TEST(Dial, IsShownInMegahertzToTheHertzWithItsMode) {
  EXPECT_EQ(machine::dial_label({14063500, "USB"}), "14.063500 MHz USB");
  EXPECT_EQ(machine::dial_label({3580250.4, "LSB"}), "3.580250 MHz LSB");
  EXPECT_EQ(machine::dial_label({145000000, ""}), "145.000000 MHz");
}

TEST(Dial, AClickBringsTheSignalToTheTargetOnEitherSideband) {
  struct Case {
    const char* mode;
    double audio_hz;
    std::optional<double> dial_hz;   // from 14063500 Hz
  };
  const Case cases[] = {
      // Upper: the signal is at dial + audio; it must come to dial' + 850.
      {"USB", 1000, 14063650}, {"USB", 700, 14063350}, {"PKTUSB", 1000, 14063650}, {"CW", 1000, 14063650},
      // Lower: at dial - audio; it must come to dial' - 850.
      {"LSB", 1000, 14063350}, {"PKTLSB", 700, 14063650}, {"CWR", 1000, 14063350}, {"RTTY", 1000, 14063350},
      {"USB", 850, 14063500},   // already there
      {"AM", 1000, std::nullopt}, {"FM", 1000, std::nullopt}, {"", 1000, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(machine::dial_bringing(Dial{14063500, c.mode}, c.audio_hz, 850), c.dial_hz) << c.mode << " " << c.audio_hz;
  }
  // To the hertz: the library sets whole hertz.
  EXPECT_EQ(machine::dial_bringing(Dial{7070000, "USB"}, 1001.95, 850), 7070152);
}

}  // namespace
