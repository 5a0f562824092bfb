// The FM tone generator: register writes with their counted waits, detection,
// reset, voices, and tones given in hertz.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fm_register_log.h"
#include "machine/core/clock.h"
#include "machine/pc.h"
#include "machine/devices/opl/opl2.h"
#include "machine/frontends/key_script.h"
#include "machine/services/console.h"
#include "machine/runtime/dos.h"
#include "shell/program.h"
#include "soundcard/fm.h"

namespace {

using Write = FmRegisterLog::Write;

class Fm : public ::testing::Test {
 protected:
  // Members are built in declaration order, so the machine exists and the scope is entered before
  // program_load puts the program's variables at their starting values. Those variables outlive a
  // single test, so without this load one test's voices and key bits would reach the next.
  explicit Fm(bool opl_present = true) : m_(config(opl_present)), scope_(m_) { program_load(); }

  static machine::PcConfig config(bool opl_present) {
    machine::PcConfig cfg;
    cfg.opl_present = opl_present;
    return cfg;
  }

  // The log is created after fm_setup, so the detection, reset and voice writes made by the setup
  // do not show up in it. Tests can then compare the log with the writes of one call alone.
  void setup_and_log() {
    fm_setup();
    log_.emplace(m_);
  }

  machine::Pc m_;
  machine::Pc::Scope scope_;
  // Empty until a test calls emplace, which also replaces an earlier log with a fresh one. It is
  // declared after the machine it was built on, so it is destroyed first.
  std::optional<FmRegisterLog> log_;
};

class FmMissing : public Fm {
 protected:
  // Builds the same fixture on a machine without the chip, so a read of the status port cannot
  // give the answer detection needs.
  FmMissing() : Fm(false) {}
};

TEST_F(Fm, RegisterWriteWaitsWithCountedStatusReads) {
  log_.emplace(m_);
  fm_set_reg(0x1A5, 0x5A);   // only the low 8 bits select the register
  const auto& a = log_->accesses;
  // One write selects the register and 6 status reads follow it, then one write carries the data
  // and 35 reads follow that. This makes 43 accesses, with the data write at index 7 and the long
  // wait at indexes 8 to 42. Both waits read port 0x388, although the data goes to 0x389.
  ASSERT_EQ(a.size(), 2u + 6 + 35);
  EXPECT_TRUE(a[0].is_write);
  EXPECT_EQ(a[0].port, 0x388);
  EXPECT_EQ(a[0].value, 0xA5);
  for (int i = 1; i <= 6; ++i) EXPECT_TRUE(!a[i].is_write && a[i].port == 0x388) << i;
  EXPECT_TRUE(a[7].is_write);
  EXPECT_EQ(a[7].port, 0x389);
  EXPECT_EQ(a[7].value, 0x5A);
  for (int i = 8; i < 43; ++i) EXPECT_TRUE(!a[i].is_write && a[i].port == 0x388) << i;
  EXPECT_EQ(m_.fm()->reg(0xA5), 0x5A);
}

TEST_F(Fm, DetectionFindsTheSynthesizer) {
  log_.emplace(m_);
  EXPECT_EQ(FM_DETECT(), 1);
  // Register 4 first masks the timers and clears the flags, then timer 1 is loaded with 0xFF and
  // started with 0x21. The last two writes repeat the first two, so the chip is left as it was
  // before the check.
  const std::vector<Write> expected = {{4, 0x60}, {4, 0x80}, {2, 0xFF}, {4, 0x21}, {4, 0x60}, {4, 0x80}};
  EXPECT_EQ(log_->writes, expected);
  // Six register writes with their waits, the two status samples and the 125-read wait.
  EXPECT_EQ(log_->status_reads, 6 * 41 + 1 + 125 + 1);
  // The timers are left stopped and the flags clear.
  EXPECT_EQ(dos::inportb(0x388) & 0xE0, 0);
}

TEST_F(FmMissing, DetectionFailsWithoutTheSynthesizer) { EXPECT_EQ(FM_DETECT(), 0); }

// A status port that answers with fixed values, for detection's two samples.
class FixedStatus : public machine::PortDevice {
 public:
  FixedStatus(uint8_t before, uint8_t after) : before_(before), after_(after) {}
  // The answer depends on the writes seen so far, not on time. Detection therefore has to take its
  // second sample before its closing writes to register 4, because those set started_ back to
  // false.
  uint8_t read_port(uint16_t, int64_t) override { return started_ ? after_ : before_; }
  void write_port(uint16_t port, uint8_t value, int64_t) override {
    // A write to 0x388 only remembers the register number. A write to the other port is data and
    // matters only while register 4 is selected: 0x21 starts the timer, and another value such as
    // 0x60 or 0x80 ends the started state.
    if (port == 0x388) selected_ = value;
    else if (selected_ == 4) started_ = (value == 0x21);
  }

 private:
  uint8_t before_, after_;
  uint8_t selected_ = 0;
  bool started_ = false;
};

TEST_F(Fm, DetectionLooksAtTheTopThreeStatusBits) {
  struct Case {
    uint8_t status1, status2;
    int16_t found;
  };
  // The chip counts as found when the first sample masked with 0xE0 is 0 and the second is exactly
  // 0xC0. For example, 0x1F and 0xDF mask to 0x00 and 0xC0 and pass, while 0xE0 as the second
  // sample has one flag too many and fails.
  const Case cases[] = {
      {0x00, 0xC0, 1}, {0x06, 0xC6, 1}, {0x1F, 0xDF, 1},   // low bits do not matter
      {0x20, 0xC0, 0}, {0x80, 0xC0, 0},                     // a flag before the start
      {0x00, 0x80, 0}, {0x00, 0x40, 0}, {0x00, 0xE0, 0}, {0x00, 0x00, 0}, {0xFF, 0xFF, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(c.status1) << " " << int(c.status2));
    FixedStatus device(c.status1, c.status2);
    m_.core().bus().attach(0x388, 0x389, &device);
    EXPECT_EQ(FM_DETECT(), c.found);
    // The device lives for one pass of the loop, so it must leave the bus before the pass ends.
    // Otherwise the bus would keep a pointer to a destroyed object.
    m_.core().bus().detach(&device);
  }
}

TEST_F(Fm, ResetClearsEveryRegisterThenAllowsWaveforms) {
  for (int r = 1; r <= 0xF5; ++r) fm_set_reg(static_cast<int16_t>(r), 0x11);
  log_.emplace(m_);
  FM_RESET();
  // Registers 1 to 0xF5 give 245 zero writes, and the last write sets register 1 again. That one
  // has to come last, because the clearing pass also zeroes register 1 and would undo an earlier
  // 0x20. Register r stands at index r - 1 in the log.
  ASSERT_EQ(log_->writes.size(), 246u);
  for (int r = 1; r <= 0xF5; ++r) EXPECT_EQ(log_->writes[r - 1], (Write{static_cast<uint8_t>(r), 0})) << r;
  EXPECT_EQ(log_->writes.back(), (Write{1, 0x20}));
}

TEST_F(Fm, SetupLoadsTheSineVoiceIntoChannelsZeroToSix) {
  setup_and_log();
  // Operator registers are addressed by slot, not by channel: these are the modulator slots, and
  // the carrier is 3 slots further on. Channel 4 thus uses slots 9 and 12.
  const uint8_t slots[] = {0, 1, 2, 8, 9, 10, 16, 17, 18};
  for (int ch = 0; ch <= 7; ++ch) {
    SCOPED_TRACE(ch);
    // Channel 7 has an entry in the program's memory but gets no voice from the setup, so its
    // registers and its memory must still read 0.
    const bool loaded = ch <= 6;
    const uint8_t mod = slots[ch], car = static_cast<uint8_t>(slots[ch] + 3);
    EXPECT_EQ(m_.fm()->reg(0x20 + mod), 0x00);
    EXPECT_EQ(m_.fm()->reg(0x20 + car), loaded ? 0x21 : 0x00);
    EXPECT_EQ(m_.fm()->reg(0x40 + mod), loaded ? 0x3F : 0x00);
    EXPECT_EQ(m_.fm()->reg(0x40 + car), 0x00);
    EXPECT_EQ(m_.fm()->reg(0x60 + car), loaded ? 0xDF : 0x00);
    EXPECT_EQ(m_.fm()->reg(0x80 + car), loaded ? 0x0E : 0x00);
    EXPECT_EQ(fm_car_chars[ch], loaded ? 0x21 : 0x00);
    EXPECT_EQ(fm_mod_chars[ch], 0x00);
    EXPECT_EQ(fm_car_ksl[ch], 0x00);
    EXPECT_EQ(fm_rB0[ch], 0x00);
  }
  // Register 1 still holds the reset's last value, and the voices above are still in place. The
  // setup must therefore reset first and load afterwards, since a later reset would wipe the
  // voices.
  EXPECT_EQ(m_.fm()->reg(1), 0x20);
}

TEST_F(Fm, LoadPatchAddressesTheChannelsOperators) {
  // In each pair the modulator's byte comes first and the carrier's second. The values differ
  // within each pair, so swapped operators would show.
  const PATCH voice = {{0x01, 0x02}, {0x03, 0x04}, {0x05, 0x06}, {0x07, 0x08}, {0x01, 0x02}, 0x0B};
  const uint8_t slots[] = {0, 1, 2, 8, 9, 10, 16, 17};
  log_.emplace(m_);
  for (int16_t ch = 0; ch <= 7; ++ch) {
    SCOPED_TRACE(ch);
    log_->clear();
    FM_LOAD_PATCH(ch, &voice);
    const uint8_t mod = slots[ch], car = static_cast<uint8_t>(mod + 3);
    // Five registers are addressed by operator slot, but the feedback and connection byte goes to
    // 0xC0 plus the channel number. For channel 4 the writes start at 0x29 and 0x2C and end at
    // 0xC4.
    const std::vector<Write> expected = {
        {uint8_t(0x20 + mod), 0x01}, {uint8_t(0x20 + car), 0x02}, {uint8_t(0x40 + mod), 0x03},
        {uint8_t(0x40 + car), 0x04}, {uint8_t(0x60 + mod), 0x05}, {uint8_t(0x60 + car), 0x06},
        {uint8_t(0x80 + mod), 0x07}, {uint8_t(0x80 + car), 0x08}, {uint8_t(0xE0 + mod), 0x01},
        {uint8_t(0xE0 + car), 0x02}, {uint8_t(0xC0 + ch), 0x0B}};
    EXPECT_EQ(log_->writes, expected);
    // These three bytes are remembered because a tone later needs them: both 0x20 bytes to raise
    // the multipliers, and the carrier's level byte for its key-scale bits.
    EXPECT_EQ(fm_mod_chars[ch], 0x01);
    EXPECT_EQ(fm_car_chars[ch], 0x02);
    EXPECT_EQ(fm_car_ksl[ch], 0x04);
    EXPECT_EQ(fm_rB0[ch], 0x00) << "loading does not key the channel";
  }
}

TEST_F(Fm, SineAndPianoVoices) {
  const PATCH* s = FM_GET_PATCH_SINE();
  EXPECT_EQ(s->chars[0], 0x00);
  EXPECT_EQ(s->chars[1], 0x21);
  // 0x3F is full attenuation, so the modulator adds nothing and the carrier's plain wave is what
  // sounds.
  EXPECT_EQ(s->ksl_lev[0], 0x3F);
  EXPECT_EQ(s->ksl_lev[1], 0x00);
  EXPECT_EQ(s->att_dec[0], 0x00);
  EXPECT_EQ(s->att_dec[1], 0xDF);
  EXPECT_EQ(s->sus_rel[0], 0x00);
  EXPECT_EQ(s->sus_rel[1], 0x0E);
  EXPECT_EQ(s->wav_sel[0], 0x00);
  EXPECT_EQ(s->wav_sel[1], 0x00);
  EXPECT_EQ(s->fb_conn, 0x00);
  const PATCH* p = FM_GET_PATCH_PIANO();
  EXPECT_EQ(p->chars[0], 0x11);
  EXPECT_EQ(p->chars[1], 0x21);
  EXPECT_EQ(p->ksl_lev[0], 0x90);
  EXPECT_EQ(p->ksl_lev[1], 0x00);
  EXPECT_EQ(p->att_dec[0], 0x82);
  EXPECT_EQ(p->att_dec[1], 0xF2);
  EXPECT_EQ(p->sus_rel[0], 0x02);
  EXPECT_EQ(p->sus_rel[1], 0x73);
  EXPECT_EQ(p->wav_sel[0], 0x00);
  EXPECT_EQ(p->wav_sel[1], 0x00);
  EXPECT_EQ(p->fb_conn, 0x0A);
}

TEST_F(Fm, TheSystemsToneAndItsStop) {
  setup_and_log();
  EXPECT_EQ(FM_PLAY_TONE(0, 850, 63), 1);
  // 850 Hz gives block 5 and F-number 557, which is 0x22D. The low byte 0x2D goes to 0xA0, and
  // 0xB0 gets 0x20 | 5 << 2 | 2 = 0x36. The key-on bit travels in this last write, so the
  // multipliers, level and low frequency bits are already set when the note starts.
  const std::vector<Write> play = {{0x20, 0x00}, {0x23, 0x21}, {0x43, 0x00}, {0xA0, 0x2D}, {0xB0, 0x36}};
  EXPECT_EQ(log_->writes, play);
  EXPECT_EQ(log_->status_reads, 5 * 41);
  EXPECT_EQ(fm_rB0[0], 0x36);
  log_->clear();
  FM_STOP_TONE(0);
  // Only the key-on bit 0x20 is dropped, turning 0x36 into 0x16. Block and upper frequency bits
  // stay, so the pitch does not jump while the note is released.
  EXPECT_EQ(log_->writes, (std::vector<Write>{{0xB0, 0x16}}));
  EXPECT_EQ(fm_rB0[0], 0x36) << "the memory keeps its key-on bit";
  // Playing again while sounding rewrites the same five registers.
  log_->clear();
  EXPECT_EQ(FM_PLAY_TONE(0, 850, 63), 1);
  EXPECT_EQ(FM_PLAY_TONE(0, 850, 63), 1);
  std::vector<Write> twice = play;
  twice.insert(twice.end(), play.begin(), play.end());
  EXPECT_EQ(log_->writes, twice);
}

TEST_F(Fm, BlockAndFNumber) {
  struct Case {
    int16_t freq;
    uint16_t result;
  };
  // The results follow freq x 65536 / 3125, halved until it fits in 10 bits, with the number of
  // halvings as the block in bits 10 to 12. For 850 this is 17825, which after 5 halvings is 557.
  // At 6250 the value is still 1024 after 7 halvings, so 0xFFFF reports that no block fits.
  const Case cases[] = {
      {0, 0},
      {1, 20},                          // 65536 / 3125
      {48, 1006},                       // still block 0
      {49, (1 << 10) | 513},            // 1027 halves once
      {850, 0x162D},                    // block 5, F-number 557
      {3125, (7 << 10) | 512},
      {6249, (7 << 10) | 1023},
      {6250, 0xFFFF},
      {32767, 0xFFFF},
  };
  for (const Case& c : cases) EXPECT_EQ(fm_get_block_fnum(c.freq), c.result) << c.freq;
}

TEST_F(Fm, DivisorRaisesTheMultipliers) {
  // Divisor m programs freq / m and multiplies the carrier's multiplier field by m.
  struct Case {
    int16_t freq;
    uint8_t block;
    uint16_t fnum;
    uint8_t carrier_chars;
  };
  // The divisor is 1, 2, 4 or 8, the first that brings the frequency to 6249 or less. 25000 needs
  // 8 and is programmed as 3125, with the carrier's multiplier raised from 1 to 8. 32767 / 8 is
  // cut to 4095, which gives F-number 670.
  const Case cases[] = {
      {850, 5, 557, 0x21},    {6249, 7, 1023, 0x21},  {6250, 7, 512, 0x22},  {12499, 7, 1023, 0x22},
      {12500, 7, 512, 0x24},  {24999, 7, 1023, 0x24}, {25000, 7, 512, 0x28}, {32767, 7, 670, 0x28},
      {1, 0, 20, 0x21},
  };
  setup_and_log();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.freq);
    log_->clear();
    ASSERT_EQ(FM_PLAY_TONE(0, c.freq, 63), 1);
    ASSERT_EQ(log_->writes.size(), 5u);
    const uint8_t rB0 = static_cast<uint8_t>(0x20 | (c.block << 2) | (c.fnum >> 8));
    EXPECT_EQ(log_->writes[0], (Write{0x20, 0x00})) << "modulator multiplier 0 stays 0";
    EXPECT_EQ(log_->writes[1], (Write{0x23, c.carrier_chars}));
    EXPECT_EQ(log_->writes[3], (Write{0xA0, static_cast<uint8_t>(c.fnum & 0xFF)}));
    EXPECT_EQ(log_->writes[4], (Write{0xB0, rB0}));
    EXPECT_EQ(fm_rB0[0], rB0);
  }
}

TEST_F(Fm, VolumeIsTheCarriersAttenuation) {
  struct Case {
    uint8_t ksl;
    int16_t vol;
    uint8_t r43;
  };
  // The level byte is the voice's top two bits joined with 63 - vol, so volume 31 gives 0x20. The
  // voice's own lower six bits are dropped: 0x7F at full volume becomes 0x40.
  const Case cases[] = {{0x00, 63, 0x00}, {0x00, 0, 0x3F}, {0x00, 31, 0x20},
                        {0x80, 63, 0x80}, {0xC0, 0, 0xFF}, {0x7F, 63, 0x40}};   // key-scale bits kept
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.ksl) << " " << c.vol);
    PATCH voice = *FM_GET_PATCH_SINE();
    voice.ksl_lev[1] = c.ksl;
    FM_LOAD_PATCH(0, &voice);
    log_.emplace(m_);
    ASSERT_EQ(FM_PLAY_TONE(0, 850, c.vol), 1);
    EXPECT_EQ(log_->writes.at(2), (Write{0x43, c.r43}));
  }
}

TEST_F(Fm, RefusesWhenAMultiplierWouldOverflow) {
  struct Case {
    uint8_t mod_chars, car_chars;
    int16_t freq;
    int16_t started;
  };
  // A multiplier has four bits, so its product with the divisor may be at most 15. 2 x 8 = 16
  // would spill into the flag bits above it, and one operator that does not fit is enough to
  // refuse the tone.
  const Case cases[] = {
      {0x02, 0x21, 25000, 0},   // modulator 2 x divisor 8
      {0x00, 0x22, 25000, 0},   // carrier 2 x divisor 8
      {0x00, 0x22, 24999, 1},   // 2 x 4 fits
      {0x00, 0x24, 12500, 0},   // 4 x 4
      {0x00, 0x2F, 6250, 0},    // 15 x 2
      {0x00, 0x2F, 6249, 1},    // 15 x 1
      {0xF2, 0xE3, 12499, 1},   // upper bits pass through: 0xF4, 0xE6
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(c.mod_chars) << " " << int(c.car_chars) << std::dec << " "
                                    << c.freq);
    const PATCH voice = {{c.mod_chars, c.car_chars}, {0x00, 0x00}, {0x00, 0xDF}, {0x00, 0x0E}, {0, 0}, 0};
    FM_LOAD_PATCH(0, &voice);
    // A marker without the key-on bit. A started tone stores a value with 0x20 set, so the marker
    // can survive only if nothing was stored.
    fm_rB0[0] = 0x11;
    log_.emplace(m_);
    EXPECT_EQ(FM_PLAY_TONE(0, c.freq, 63), c.started);
    if (c.started) {
      EXPECT_EQ(log_->writes.size(), 5u);
      EXPECT_NE(fm_rB0[0], 0x11);
    } else {
      // Both operators have to be checked before the first write. A refusal halfway would leave
      // one operator changed under a note that may still be sounding.
      EXPECT_TRUE(log_->accesses.empty()) << "a refusal touches no port";
      EXPECT_EQ(fm_rB0[0], 0x11) << "and remembers nothing";
    }
  }
  // The upper bits of each operator's 0x20 byte are kept beside the raised multiplier.
  const PATCH voice = {{0xF2, 0xE3}, {0x00, 0x00}, {0x00, 0xDF}, {0x00, 0x0E}, {0, 0}, 0};
  FM_LOAD_PATCH(0, &voice);
  log_.emplace(m_);
  ASSERT_EQ(FM_PLAY_TONE(0, 12499, 63), 1);
  EXPECT_EQ(log_->writes[0], (Write{0x20, 0xF4}));
  EXPECT_EQ(log_->writes[1], (Write{0x23, 0xE6}));
}

TEST_F(Fm, StopOnAChannelThatNeverPlayed) {
  setup_and_log();
  for (int16_t ch = 0; ch <= 7; ++ch) {
    log_->clear();
    FM_STOP_TONE(ch);
    // The stop works from the remembered 0xB0 byte, which is 0 before the first tone, so 0 is
    // written. Channel 7 behaves the same although it has no voice.
    EXPECT_EQ(log_->writes, (std::vector<Write>{{static_cast<uint8_t>(0xB0 + ch), 0x00}})) << ch;
  }
}

TEST_F(Fm, TonesOnOtherChannelsUseTheirOwnRegisters) {
  setup_and_log();
  ASSERT_EQ(FM_PLAY_TONE(4, 850, 63), 1);
  // Channel 4: modulator slot 9, carrier slot 12.
  const std::vector<Write> expected = {{0x29, 0x00}, {0x2C, 0x21}, {0x4C, 0x00}, {0xA4, 0x2D}, {0xB4, 0x36}};
  EXPECT_EQ(log_->writes, expected);
  EXPECT_EQ(fm_rB0[4], 0x36);
  EXPECT_EQ(fm_rB0[0], 0x00);
  log_->clear();
  FM_STOP_TONE(4);
  EXPECT_EQ(log_->writes, (std::vector<Write>{{0xB4, 0x16}}));
}

TEST_F(Fm, ChannelsOutsideTheMemoryAreLeftAlone) {
  setup_and_log();
  // The program remembers channels 0 to 7. Numbers on either side would index past its arrays, so
  // all three calls must turn back before they touch a port or the memory.
  for (int16_t ch : {-1, 8, 100}) {
    SCOPED_TRACE(ch);
    EXPECT_EQ(FM_PLAY_TONE(ch, 850, 63), 0);
    FM_STOP_TONE(ch);
    FM_LOAD_PATCH(ch, FM_GET_PATCH_SINE());
    EXPECT_TRUE(log_->accesses.empty());
  }
}

TEST_F(Fm, SetupWithTheSynthesizerNeedsNoKey) {
  fm_setup();   // no key source: a key wait would end the run
  EXPECT_EQ(m_.console().screen_text().find("FM not detected"), std::string::npos);
}

TEST_F(FmMissing, SetupReportsAndWaitsForAKey) {
  // The key comes two seconds' worth of timer input clocks after the start, late enough to show
  // whether the setup really waited for it.
  const int64_t key_at = 2 * machine::pit_input_hz;
  m_.add_key_source(std::make_unique<machine::KeyScript>(
      std::vector<machine::KeyScriptEvent>{{key_at, machine::KeyScriptEvent::Kind::key, 0x1C0D, {}}}));
  log_.emplace(m_);
  fm_setup();
  EXPECT_GE(m_.core().now_cycles(), key_at) << "returned before the key came";
  EXPECT_FALSE(m_.keyboard().key_waiting()) << "the key is taken";
  // (The screen row does not show the message's trailing blank.)
  EXPECT_EQ(m_.console().row_text(1).rfind("ERROR: FM not detected", 0), 0u) << m_.console().row_text(1);
  EXPECT_EQ(m_.console().row_text(2).rfind("Press any key to return", 0), 0u) << m_.console().row_text(2);
  EXPECT_EQ(m_.console().wherey(), 2) << "no line end after the prompt";
  // The prompt has 23 characters and columns count from 1, so the cursor rests on column 24.
  EXPECT_EQ(m_.console().wherex(), 24);
  // Detection's six writes and nothing more: no reset, no voices.
  EXPECT_EQ(log_->writes.size(), 6u);
  for (int ch = 0; ch < 8; ++ch) EXPECT_EQ(fm_car_chars[ch], 0);
}

TEST_F(FmMissing, SetupWithoutAKeyWaitsForEver) {
  bool ended = false;
  try {
    fm_setup();
  } catch (const machine::RunEnded& e) {
    // The machine ends a run that waits for a key nobody will send by throwing. The flag becomes
    // true only for that reason, so a normal return or a different end fails the test.
    ended = e.reason == machine::EndReason::no_key_input;
  }
  EXPECT_TRUE(ended) << "fm_setup returned without a key";
}

TEST_F(FmMissing, TonesStillReturnStartedWithZeroMemory) {
  // With nothing loaded the multipliers are 0: the checks pass and the writes go nowhere.
  EXPECT_EQ(FM_PLAY_TONE(0, 850, 63), 1);
  // The byte comes from the program's own memory, so it is stored whether or not a chip received
  // the write.
  EXPECT_EQ(fm_rB0[0], 0x36);
}

TEST_F(Fm, LoadTimeValues) {
  fm_setup();
  // After the setup and this tone, the carrier bytes and fm_rB0[2] are no longer 0, so the zeros
  // below can only come from the second load.
  FM_PLAY_TONE(2, 850, 63);
  program_load();
  for (int ch = 0; ch < 8; ++ch) {
    EXPECT_EQ(fm_mod_chars[ch], 0);
    EXPECT_EQ(fm_car_chars[ch], 0);
    EXPECT_EQ(fm_car_ksl[ch], 0);
    EXPECT_EQ(fm_rB0[ch], 0);
  }
}

}  // namespace
