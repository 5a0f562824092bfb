// Slanted pictures made upright: a minute of text keyed by our transmitter,
// received as a sender with a fast or slow clock would have sent it (the
// card's output resampled), with the input's clock taken as it is, trimmed
// by the known error, or trimmed by the card's own estimate.
//
// The copy is measured by the share of half-pixels it gives back, averaged
// over four timings of the receiver's ten-sample groups a quarter of a
// half-pixel apart: where the groups fall within a half-pixel decides a few
// points of it, and a sender's clock error moves them, so a single timing
// would compare the luck of two timings rather than two copies.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "hell_link.h"

namespace {

using machine::InputClockTrim;

const hell_link::Transmission& minute_of_text() {
  static const hell_link::Transmission tx =
      hell_link::transmit(hell_link::text_lasting(60.0, "CQ CQ DE Q9ZZX Q9ZZX THE QUICK BROWN FOX 0123456789 K "));
  return tx;
}

constexpr int leads[] = {0, 8, 16, 24};   // file samples; a half-pixel is 32.65

struct Copy {
  double agreement = 0;             // averaged over the leads
  std::vector<double> estimates;    // automatic: the estimate at the end, for each lead
  double latest_first_s = 0;        // automatic: the latest first estimate
};

Copy receive_copy(double ppm, double snr_db, InputClockTrim trim) {
  const hell_link::Transmission& tx = minute_of_text();
  const std::vector<float> sent_audio = hell_link::with_clock_error(tx.audio, ppm);
  Copy copy;
  for (int lead : leads) {
    const auto audio = hell_link::radio_link(sent_audio, snr_db, 1000 + static_cast<uint32_t>(lead), lead);
    const hell_link::Reception rx = hell_link::receive(audio, trim);
    copy.agreement += hell_link::agreement(tx.half_pixels, rx.levels) / std::size(leads);
    if (trim.mode == InputClockTrim::Mode::automatic) {
      copy.estimates.push_back(rx.has_estimate ? rx.estimate_ppm : NAN);
      if (!rx.estimates.empty()) copy.latest_first_s = std::max(copy.latest_first_s, rx.estimates.front().first);
    }
  }
  return copy;
}

std::string list(const std::vector<double>& values) {
  std::string s;
  char number[32];
  for (double v : values) {
    std::snprintf(number, sizeof number, "%s%.1f", s.empty() ? "" : " ", v);
    s += number;
  }
  return s;
}

struct Link {
  double ppm;
  double snr_db;
};

void PrintTo(const Link& link, std::ostream* os) { *os << link.ppm << " ppm, SNR " << link.snr_db << " dB"; }

class Slant : public ::testing::TestWithParam<Link> {};

TEST_P(Slant, TrimmedCopiesMatchTheErrorFreeOne) {
  const Link link = GetParam();
  const bool clean = std::isinf(link.snr_db);
  const Copy error_free = receive_copy(0.0, link.snr_db, {});
  const Copy automatic = receive_copy(link.ppm, link.snr_db, {InputClockTrim::Mode::automatic, 0.0});
  std::printf("%+6.0f ppm, SNR %s dB: error-free %.2f%%", link.ppm, clean ? "inf" : std::to_string(int(link.snr_db)).c_str(),
              100 * error_free.agreement);
  if (clean) {
    const Copy untrimmed = receive_copy(link.ppm, link.snr_db, {});
    const Copy fixed = receive_copy(link.ppm, link.snr_db, {InputClockTrim::Mode::fixed, link.ppm});
    std::printf(", untrimmed %.2f%%, --clock-ppm %+.0f %.2f%%", 100 * untrimmed.agreement, link.ppm,
                100 * fixed.agreement);
    // The slant is real: without a trim the copy loses many points.
    EXPECT_LT(untrimmed.agreement, error_free.agreement - 0.05);
    EXPECT_GE(fixed.agreement, error_free.agreement - 0.01);
  }
  std::printf(", auto %.2f%% (estimates %s ppm, the first by %.1f s)\n", 100 * automatic.agreement,
              list(automatic.estimates).c_str(), automatic.latest_first_s);
  EXPECT_GE(automatic.agreement, error_free.agreement - 0.02);
  for (double e : automatic.estimates) EXPECT_NEAR(e, link.ppm, 30.0);
}

INSTANTIATE_TEST_SUITE_P(ClockErrors, Slant,
                         ::testing::Values(Link{-1000, INFINITY}, Link{-300, INFINITY}, Link{300, INFINITY},
                                           Link{1000, INFINITY}, Link{-1000, 10}, Link{300, 10}, Link{1000, 10},
                                           Link{-1000, 3}, Link{-300, 3}, Link{1000, 3}),
                         [](const ::testing::TestParamInfo<Link>& p) {
                           const int ppm = static_cast<int>(p.param.ppm);
                           return (ppm < 0 ? "minus" + std::to_string(-ppm) : "plus" + std::to_string(ppm)) + "ppm_" +
                                  (std::isinf(p.param.snr_db) ? std::string("clean")
                                                              : std::to_string(static_cast<int>(p.param.snr_db)) + "dB");
                         });

}  // namespace
