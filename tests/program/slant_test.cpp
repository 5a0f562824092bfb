// Slanted pictures made upright: text keyed by our transmitter, received as
// a sender with a fast or slow clock would have sent it, with the input's
// clock trimmed by the known error or by the card's own estimate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "hell_link.h"

namespace {

using machine::InputClockTrim;

const hell_link::Transmission& minute_of_text() {
  static const hell_link::Transmission tx =
      hell_link::transmit(hell_link::text_lasting(60.0, "CQ CQ DE Q9ZZX Q9ZZX THE QUICK BROWN FOX 0123456789 K "));
  return tx;
}

TEST(Slant, Explore) {
  const auto& tx = minute_of_text();
  std::printf("sent %zu half-pixels, %zu samples\n", tx.half_pixels.size(), tx.audio.size());
  for (double snr : {double(INFINITY), 10.0, 3.0, 0.0}) {
  for (double ppm : {0.0, -1000.0, -300.0, 300.0, 1000.0}) {
    double a_plain = 0, a_fixed = 0, a_auto = 0;
    std::string est;
    for (int lead : {0, 8, 16, 24}) {
      const auto audio = hell_link::radio_link(hell_link::with_clock_error(tx.audio, ppm), snr, 1 + lead, lead);
      const auto plain = hell_link::receive(audio, {});
      const auto fixed = hell_link::receive(audio, {InputClockTrim::Mode::fixed, ppm});
      const auto autom = hell_link::receive(audio, {InputClockTrim::Mode::automatic, 0});
      a_plain += hell_link::agreement(tx.half_pixels, plain.levels) / 4;
      a_fixed += hell_link::agreement(tx.half_pixels, fixed.levels) / 4;
      a_auto += hell_link::agreement(tx.half_pixels, autom.levels) / 4;
      char b[100];
      std::snprintf(b, sizeof b, " %.1f(first %.1f s %.0f)", autom.estimate_ppm, autom.estimates.empty() ? -1 : autom.estimates.front().first,
        autom.estimates.empty() ? 0 : autom.estimates.front().second);
      est += b;
    }
    std::printf("snr %4.0f %6.0f ppm: plain %.4f fixed %.4f auto %.4f est%s\n", snr, ppm, a_plain, a_fixed, a_auto, est.c_str());
  }
  }
}

}  // namespace
