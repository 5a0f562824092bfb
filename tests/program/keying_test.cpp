// The keying handler: one half-pixel from the queue every tenth call, turned
// into FM tone starts and stops.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/settings.h"
#include "fm_register_log.h"
#include "machine/pc.h"
#include "shell/program.h"
#include "soundcard/fm.h"
#include "transmitter/encoder.h"
#include "transmitter/keying.h"

namespace {

using Write = FmRegisterLog::Write;

// The synthesizer calls one tenth call made, as seen on the ports.
enum class Call { none, start, stop, other };

const std::vector<Write> start_writes = {{0x20, 0x00}, {0x23, 0x21}, {0x43, 0x00}, {0xA0, 0x2D}, {0xB0, 0x36}};

const char* name(Call c) {
  switch (c) {
    case Call::none: return "none";
    case Call::start: return "start";
    case Call::stop: return "stop";
    default: return "other";
  }
}

class Keying : public ::testing::Test {
 protected:
  Keying() : scope_(m_) {
    program_load();
    fm_setup();   // the synthesizer answers: sine voice on channels 0..6
    log_.emplace(m_);
  }

  // Appends half-pixels to the queue as the encoder does.
  void queue(const std::vector<int>& entries) {
    for (int e : entries) {
      inword[lacount & 0x7FF] = static_cast<int8_t>(e);
      lacount = static_cast<int16_t>(lacount + 1);
    }
  }

  // Nine counting calls and the tenth; what reached the synthesizer.
  Call half_pixel() {
    log_->clear();
    for (int i = 0; i < 9; ++i) {
      txsampler();
      EXPECT_TRUE(log_->writes.empty()) << "call " << i + 1 << " of ten touched the synthesizer";
    }
    txsampler();
    if (log_->writes.empty()) return Call::none;
    if (log_->writes == start_writes) return Call::start;
    // Key off, block and F-number kept (0 until the tone has once been played).
    if (log_->writes.size() == 1 && log_->writes[0].reg == 0xB0 && log_->writes[0].value == (fm_rB0[0] & 0xDF))
      return Call::stop;
    return Call::other;
  }

  std::string calls(int half_pixels) {
    std::string out;
    for (int i = 0; i < half_pixels; ++i) out += std::string(out.empty() ? "" : " ") + name(half_pixel());
    return out;
  }

  machine::Pc m_{machine::PcConfig{}};
  machine::Pc::Scope scope_;
  std::optional<FmRegisterLog> log_;
};

TEST_F(Keying, EachHalfPixelSwitchesTheTone) {
  queue({0, 0, 1, 1, 1, 0});
  EXPECT_EQ(calls(6), "stop stop start none none stop");
  EXPECT_EQ(lbcount, 6);
  EXPECT_EQ(tone_on, 0);
}

TEST_F(Keying, ToneStateFollowsTheQueue) {
  queue({1, 0, 1});
  EXPECT_EQ(half_pixel(), Call::start);
  EXPECT_EQ(tone_on, 1);
  EXPECT_EQ(half_pixel(), Call::stop);
  EXPECT_EQ(tone_on, 0);
  EXPECT_EQ(half_pixel(), Call::start);
  EXPECT_EQ(tone_on, 1);
}

TEST_F(Keying, TuneUpBlockStartsTheToneOnce) {
  for (int i = 0; i < 3; ++i) transchar(127);
  EXPECT_EQ(half_pixel(), Call::start);
  for (int i = 1; i < 3 * 98; ++i) ASSERT_EQ(half_pixel(), Call::none) << "half-pixel " << i;
  EXPECT_EQ(tone_on, 1);
}

TEST_F(Keying, SpaceStopsTheToneAtEveryHalfPixel) {
  transchar(' ');
  for (int i = 0; i < 70; ++i) ASSERT_EQ(half_pixel(), Call::stop) << i;
  EXPECT_EQ(lbcount, 70);
}

TEST_F(Keying, FirstHalfPixelOnTheTenthCall) {
  queue({1});
  for (int i = 1; i <= 9; ++i) {
    txsampler();
    EXPECT_EQ(txdecim, i);
    EXPECT_EQ(lbcount, 0);
  }
  log_->clear();
  txsampler();
  EXPECT_EQ(txdecim, 0);
  EXPECT_EQ(lbcount, 1);
  EXPECT_EQ(log_->writes, start_writes);
}

TEST_F(Keying, NothingSentBeforeTheFirstCharacter) {
  // Stale ink in the ring from an earlier visit must not be sent.
  for (int i = 0; i < 2048; ++i) inword[i] = 1;
  for (int i = 0; i < 25; ++i) {
    EXPECT_EQ(half_pixel(), Call::none);
    EXPECT_EQ(lbcount, 0);
    EXPECT_EQ(tone_on, 0);
  }
  // The divider goes on counting meanwhile.
  for (int i = 0; i < 4; ++i) txsampler();
  EXPECT_EQ(txdecim, 4);
}

TEST_F(Keying, GoesOnWithoutAPauseThroughTheWrapOfTheCounts) {
  // Counts just short of 65536: the characters' entries run through 0.
  lacount = lbcount = static_cast<int16_t>(-100);
  std::vector<int> sent;
  transchar('H');
  transchar('I');
  while (lbcount != lacount) {
    const int16_t before = lbcount;
    const Call c = half_pixel();
    ASSERT_NE(c, Call::other);
    ASSERT_EQ(lbcount, static_cast<int16_t>(before + 1)) << "a tenth call took no entry";
    sent.push_back(tone_on);
  }
  EXPECT_GT(lacount, 0);
  std::vector<int> expected;
  for (char ch : {'H', 'I'}) {
    const letel& g = lets[ch - 33];
    for (int k = 0; k < g.ncols; ++k)
      for (int row = 0; row < 14; ++row) expected.push_back((g.el[k] >> row) & 1);
  }
  EXPECT_EQ(sent, expected);
}

TEST_F(Keying, CaughtUpSendsBlanksAndKeepsTheReadCount) {
  // Ink left over in the ring from an earlier lap must not be replayed.
  for (int i = 0; i < 2048; ++i) inword[i] = 1;
  queue({1, 1});
  EXPECT_EQ(half_pixel(), Call::start);
  EXPECT_EQ(half_pixel(), Call::none);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(half_pixel(), Call::stop) << i;
    EXPECT_EQ(lbcount, 2);
    EXPECT_EQ(tone_on, 0);
  }
  // Keying picks up again with the next entry written.
  queue({1, 0});
  EXPECT_EQ(half_pixel(), Call::start);
  EXPECT_EQ(half_pixel(), Call::stop);
  EXPECT_EQ(lbcount, 4);
}

TEST_F(Keying, CaughtUpAtTheWrapOfTheCounts) {
  lacount = lbcount = static_cast<int16_t>(-1);
  for (int i = 0; i < 2048; ++i) inword[i] = 1;
  EXPECT_EQ(half_pixel(), Call::stop);
  EXPECT_EQ(lbcount, -1);
  queue({1, 1, 0});
  EXPECT_EQ(half_pixel(), Call::start);
  EXPECT_EQ(half_pixel(), Call::none);
  EXPECT_EQ(half_pixel(), Call::stop);
  EXPECT_EQ(lbcount, 2);
}

TEST_F(Keying, DoesNotStallWhenTheWriteCountComesBackToZero) {
  // A character that ends exactly at the wrap leaves lacount at 0 with a
  // backlog still to send: keying must go on taking entries.
  lacount = lbcount = static_cast<int16_t>(-6);
  queue({1, 1, 0, 1, 0, 0});
  ASSERT_EQ(lacount, 0);
  const std::vector<Call> expected = {Call::start, Call::none, Call::stop, Call::start, Call::stop, Call::stop};
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(half_pixel(), expected[i]) << i;
  EXPECT_EQ(lbcount, 0);
}

TEST_F(Keying, LoadTimeValues) {
  txdecim = 7;
  tone_on = 1;
  program_load();
  EXPECT_EQ(txdecim, 0);
  EXPECT_EQ(tone_on, 0);
  EXPECT_EQ(lacount, 0);
  EXPECT_EQ(lbcount, 0);
}

}  // namespace
