// The transmit screen, run in-process from the receive state with a key
// script: what it shows, what it queues for the keying handler, what it does
// to the serial port, the mixer and the synthesizer, and the state it hands
// back to reception.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/settings.h"
#include "machine/pc.h"
#include "machine/core/port_bus.h"
#include "machine/devices/display/display_adapter.h"
#include "machine/devices/soundblaster/sb16.h"
#include "machine/frontends/key_script.h"
#include "machine/services/console.h"
#include "machine/runtime/dos.h"
#include "machine/services/exit_list.h"
#include "scratch_dir.h"
#include "shell/program.h"
#include "soundcard/dsp.h"
#include "soundcard/fm.h"
#include "soundcard/mixer.h"
#include "timing/timer.h"
#include "transmitter/encoder.h"
#include "transmitter/font.h"
#include "transmitter/keying.h"
#include "transmitter/transmit_screen.h"

namespace {

using test_support::ScratchDir;

using machine::PortAccess;

// The state of the screen at a snapshot line of the key script.
struct Snap {
  std::string screen;
  std::string pword;
  int16_t lacount = 0, lbcount = 0, outbuf = 0, inbuf = 0, mg = 0;
  std::vector<int8_t> queue;   // inword[0 .. lacount) while the ring has not wrapped
};

struct FmKey {
  int64_t cycles;
  bool on;
};

struct ScreenRun {
  machine::Pc::RunResult result;
  std::vector<Snap> snaps;
  std::vector<PortAccess> uart;        // every access to COM1's or COM2's ports
  std::vector<FmKey> keys;             // key-on and key-off of channel 0
  std::vector<PortAccess> master;      // mixer writes to registers 0x30 and 0x31 (register, value)
  int64_t escape_cycles = 0;           // when the script's first Escape came
  // At the return to reception.
  Snap after;
  TimerHandler handler = nullptr;
  uint16_t rate = 0;
  uint8_t attr = 0;
  int16_t tacount = -1;
  std::string type_ahead;
  // At the end of the run: the timer handed back to the BIOS (the exit routines ran).
  bool timer_given_back = false;
  int64_t end_cycles = 0;
};

struct Given {
  int16_t comp = 99;
  std::string type_ahead;
  std::string callsign = "E";
  int16_t speed = 0;
  std::optional<uint8_t> master;   // otherwise the start-up value, 0xD0
  std::optional<uint8_t> com1_mcr, com2_mcr;
  int visits = 1;
  bool linger = false;   // after the visits, wait in reception for one more key
  std::function<void(machine::Pc&, const std::string&)> on_snapshot;   // besides the capture
  std::optional<double> stop_at_s;
};

class TransmitScreen : public ::testing::Test {
 protected:
  ScreenRun run(const std::string& script, Given given = {}) {
    ScreenRun out;
    machine::PcConfig config = dir_.config();
    if (given.stop_at_s) config.stop_at_cycles = machine::cycles_from_seconds(*given.stop_at_s);
    machine::Pc m(config);
    uint8_t fm_selected = 0, mixer_selected = 0;
    bool logging = false;
    m.core().bus().set_observer([&](const PortAccess& a) {
      if (!logging) return;
      if ((a.port >= 0x3F8 && a.port <= 0x3FF) || (a.port >= 0x2F8 && a.port <= 0x2FF)) out.uart.push_back(a);
      if (!a.is_write) return;
      if (a.port == 0x388) fm_selected = a.value;
      if (a.port == 0x389 && fm_selected == 0xB0) out.keys.push_back({a.time_cycles, (a.value & 0x20) != 0});
      if (a.port == 0x224) mixer_selected = a.value;
      if (a.port == 0x225 && (mixer_selected == 0x30 || mixer_selected == 0x31))
        out.master.push_back({a.time_cycles, mixer_selected, a.value, true});
    });

    std::string error;
    auto events = machine::parse_key_script(script, "keys", error);
    EXPECT_TRUE(events.has_value()) << error;
    if (!events) return out;
    for (const auto& e : events->events)
      if (e.kind == machine::KeyScriptEvent::Kind::key && e.code == 0x011B) {
        out.escape_cycles = e.time_cycles;
        break;
      }
    auto keys = std::make_unique<machine::KeyScript>(*events);
    keys->set_snapshot_handler([&](const std::string& name) {
      out.snaps.push_back(capture(m));
      if (given.on_snapshot) given.on_snapshot(m, name);
    });
    m.add_key_source(std::move(keys));

    out.result = m.run([&] {
      program_load();
      std::strcpy(callsign, given.callsign.c_str());
      comp = given.comp;
      dubble = given.speed;
      std::strcpy(type_ahead, given.type_ahead.c_str());
      tacount = static_cast<int16_t>(given.type_ahead.size());
      // Reception as start-up leaves it.
      initdsp();
      fm_setup();
      save_sb16_paras(sb16paras);
      setup_sb16_paras();
      if (given.master) mixerwrite(0x30, *given.master);
      // The modem control registers as other software left them.
      if (given.com1_mcr) outportb(0x3FC, *given.com1_mcr);
      if (given.com2_mcr) outportb(0x2FC, *given.com2_mcr);
      GRABTIMER();
      SETTIMERHANDLER(0, 2450, rxsampler);
      outbuf = 100;   // reception was consuming the ring
      inbuf = 40;
      logging = true;
      for (int v = 0; v < given.visits; ++v) hellschtx();
      out.after = capture(m);
      out.handler = Channels[0].cHandler;
      out.rate = Channels[0].cRate;
      out.attr = m.console().attr();
      out.tacount = tacount;
      out.type_ahead = type_ahead;
      if (given.linger) dos::bioskey(0);
      logging = false;
      return 0;
    });
    out.timer_given_back = m.core().vector(8) == m.bios().int8_entry();
    out.end_cycles = m.core().now_cycles();
    return out;
  }

  static Snap capture(machine::Pc& m) {
    Snap s;
    s.screen = m.console().screen_text();
    s.pword = pword;
    s.lacount = lacount;
    s.lbcount = lbcount;
    s.outbuf = outbuf;
    s.inbuf = inbuf;
    s.mg = mg;
    const int n = static_cast<uint16_t>(lacount) < 2048 ? static_cast<uint16_t>(lacount) : 0;
    s.queue.assign(inword, inword + n);
    return s;
  }

  ScratchDir dir_{"feldhell_txscreen"};
};

std::string row(const std::string& screen, int n) {
  size_t from = 0;
  for (int r = 1; r < n; ++r) from = screen.find('\n', from) + 1;
  return screen.substr(from, screen.find('\n', from) - from);
}

// The half-pixels that the encoder queues for a text at ordinary speed.
std::vector<int8_t> bits_of(const std::string& text) {
  std::vector<int8_t> out;
  for (unsigned char ch : text) {
    if (ch == ' ') {
      out.insert(out.end(), 70, 0);
      continue;
    }
    if (ch < 33 || ch > 127) continue;
    const letel& g = lets[ch - 33];
    for (int k = 0; k < g.ncols; ++k)
      for (int r = 0; r < 14; ++r) out.push_back(static_cast<int8_t>((g.el[k] >> r) & 1));
  }
  return out;
}

// Does the queue hold these texts in this order, with only idle spaces
// (70 blank half-pixels each) before, between and after them?
bool sent_with_idle(const std::vector<int8_t>& queue, const std::vector<std::string>& texts) {
  size_t at = 0;
  const std::vector<int8_t> space(70, 0);
  auto starts_with = [&](const std::vector<int8_t>& what) {
    return at + what.size() <= queue.size() && std::equal(what.begin(), what.end(), queue.begin() + static_cast<long>(at));
  };
  for (const std::string& text : texts) {
    const std::vector<int8_t> want = bits_of(text);
    while (!starts_with(want) && starts_with(space)) at += 70;
    if (!starts_with(want)) return false;
    at += want.size();
  }
  while (starts_with(space)) at += 70;
  return at == queue.size();
}

const char* const title = "                   F E L D H E L L   T R A N S M I S S I O N";

// Rows 1 to 14 of the menu with no message file, at a master level.
void expect_menu_without_files(const std::string& screen, const std::string& gain) {
  const std::vector<std::string> want = {
      title, "", "<ESC> to return to Reception", "F2 followed by .MSG no. to send Text File",
      "F3 to set output level to TX", "F5 to send CW ID", "F6 to clear TX Buffer", "",
      "<backspace> to correct errors (but be quick!)", "Master Gain = " + gain, "",
      " There are No .MSG files available", "", ":"};
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(row(screen, static_cast<int>(i) + 1), want[i]) << "row " << i + 1;
}

TEST_F(TransmitScreen, MenuWithoutMessageFiles) {
  const ScreenRun r = run("0.5 snapshot menu\n1 key ESC\n");
  EXPECT_EQ(r.result.ended_by, machine::EndReason::program) << r.result.message;
  ASSERT_EQ(r.snaps.size(), 1u);
  expect_menu_without_files(r.snaps[0].screen, "-10dB");
}

TEST_F(TransmitScreen, SixMessageFilesAreListedOnRows14To19AndTheOthersCounted) {
  struct Case {
    int files;
    const char* heading;   // row 12
  };
  const Case cases[] = {
      {6, ".MSG files available :"},
      {7, ".MSG files available :   1 more .MSG file not listed"},
      {9, ".MSG files available :   3 more .MSG files not listed"},
  };
  const char* names[] = {"a.msg", "B.MSG", "c.msg", "D.msg", "e.MSG", "f.msg", "g.msg", "h.msg", "i.msg"};
  const char* shown[] = {"A.MSG", "B.MSG", "C.MSG", "D.MSG", "E.MSG", "F.MSG"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.files);
    for (const char* name : names) std::filesystem::remove(dir_.path / name);
    for (int i = 0; i < c.files; ++i) dir_.write(names[i], "CQ");
    dir_.write("notes.txt", "x");
    const ScreenRun r = run("0.5 snapshot menu\n1 key ESC\n");
    ASSERT_EQ(r.snaps.size(), 1u);
    const std::string& s = r.snaps[0].screen;
    EXPECT_EQ(row(s, 12), c.heading);
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(row(s, 14 + i), std::to_string(i + 1) + " " + shown[i]);
      EXPECT_STREQ(msgfiles[i], shown[i]);
    }
    EXPECT_EQ(msgcount, 6);
    // The seventh is neither listed nor stored; the text window starts at row 20.
    EXPECT_EQ(s.find("G.MSG"), std::string::npos);
    EXPECT_EQ(row(s, 20), "");
  }
}

TEST_F(TransmitScreen, EachOfTheSixListedFilesIsChosenByItsDigit) {
  const char* texts[] = {"AAA", "BBB", "CCC", "DDD", "EEE", "FFF", "GGG"};
  const char* names[] = {"a.msg", "b.msg", "c.msg", "d.msg", "e.msg", "f.msg", "g.msg"};
  for (int i = 0; i < 7; ++i) dir_.write(names[i], texts[i]);
  for (int digit = 1; digit <= 7; ++digit) {
    SCOPED_TRACE(digit);
    const ScreenRun r = run("0.1 key F2\n0.2 key " + std::to_string(digit) + "\n0.3 key SPACE\n3 snapshot sent\n4 key ESC\n");
    ASSERT_EQ(r.snaps.size(), 1u);
    if (digit <= 6)
      EXPECT_TRUE(sent_with_idle(r.snaps[0].queue, {texts[digit - 1]}));
    else   // the seventh file is not offered: the Space ended the failure prompt
      EXPECT_TRUE(sent_with_idle(r.snaps[0].queue, {}));
  }
}

TEST_F(TransmitScreen, TypeAheadIsTakenOverAndSentFirst) {
  Given given;
  given.type_ahead = "CQ";
  const ScreenRun r = run("0.1 snapshot c\n1.0 snapshot q\n1.5 snapshot idle\n2 key ESC\n", given);
  ASSERT_EQ(r.snaps.size(), 3u);
  // C is encoded in the first pass; the window then shows Q alone.
  EXPECT_EQ(r.snaps[0].pword, "Q");
  EXPECT_EQ(row(r.snaps[0].screen, 20), "Q");
  EXPECT_EQ(r.snaps[0].queue, bits_of("C"));
  // After Q, the window is empty and idle spaces follow.
  EXPECT_EQ(r.snaps[1].pword, "");
  EXPECT_EQ(row(r.snaps[1].screen, 20), "");
  EXPECT_TRUE(sent_with_idle(r.snaps[2].queue, {"CQ"}));
  EXPECT_GT(r.snaps[2].queue.size(), bits_of("CQ").size());
  // The receive side's buffer was emptied.
  EXPECT_EQ(r.tacount, 0);
  EXPECT_EQ(r.type_ahead, "");
}

TEST_F(TransmitScreen, NothingTypedAheadStartsWithAnIdleSpace) {
  const ScreenRun r = run("0.05 snapshot first\n1 key ESC\n");
  ASSERT_EQ(r.snaps.size(), 1u);
  EXPECT_EQ(r.snaps[0].queue, std::vector<int8_t>(70, 0));
  EXPECT_EQ(row(r.snaps[0].screen, 20), "");
}

TEST_F(TransmitScreen, TypedTextIsShownAsTypedAndSentInCapitals) {
  // a is encoded at the latest when the idle space before it has gone (0.29 s),
  // b not before a has gone (0.4 s): at 0.85 s only a has left the text.
  const ScreenRun r = run("0.5 key a\n0.5 key b\n0.5 key %\n0.5 key d\n0.85 snapshot typed\n3 snapshot sent\n4 key ESC\n");
  ASSERT_EQ(r.snaps.size(), 2u);
  // The window shows the text as text: '%' is in the font.
  EXPECT_EQ(r.snaps[0].pword, "b%d");
  EXPECT_EQ(row(r.snaps[0].screen, 20), "b%d");
  EXPECT_TRUE(sent_with_idle(r.snaps[1].queue, {"AB%D"}));
}

TEST_F(TransmitScreen, TypingIntoAFullTextIsRefusedAndSaid) {
  Given given;
  given.type_ahead = std::string(319, 'E');
  // The first pass encodes one of them: 318 wait, one more fits, the next is
  // refused with a note under the text window. Backspace makes room and takes
  // the note away; nothing that waited is lost.
  const ScreenRun r = run("0.05 key A\n0.05 key B\n0.06 snapshot full\n0.3 key C\n0.31 snapshot still\n"
                          "0.32 key BACKSPACE\n0.33 key D\n0.34 snapshot room\n1 key ESC\n",
                          given);
  ASSERT_EQ(r.snaps.size(), 3u);
  EXPECT_EQ(r.snaps[0].pword, std::string(318, 'E') + "A");
  EXPECT_EQ(row(r.snaps[0].screen, 24), "TX Buffer full: key not taken");
  EXPECT_EQ(r.snaps[1].pword, std::string(318, 'E') + "A") << "a key was taken into a full text";
  EXPECT_EQ(row(r.snaps[1].screen, 24), "TX Buffer full: key not taken");
  EXPECT_EQ(r.snaps[2].pword, std::string(318, 'E') + "D");
  EXPECT_EQ(row(r.snaps[2].screen, 24), "");
  // The text window still shows the text, from its first row.
  EXPECT_EQ(row(r.snaps[2].screen, 20), std::string(80, 'E'));
}

TEST_F(TransmitScreen, BackspaceRemovesTheLastWaitingCharacter) {
  Given given;
  given.type_ahead = "XABC";
  const ScreenRun r = run("0.1 key BACKSPACE\n0.15 snapshot ab\n0.2 key BACKSPACE\n0.2 key BACKSPACE\n"
                          "0.2 key BACKSPACE\n0.25 snapshot empty\n3 snapshot sent\n4 key ESC\n",
                          given);
  ASSERT_EQ(r.snaps.size(), 3u);
  EXPECT_EQ(r.snaps[0].pword, "AB");
  EXPECT_EQ(row(r.snaps[0].screen, 20), "AB");
  // Three more: two characters and one on an empty text, which does nothing.
  EXPECT_EQ(r.snaps[1].pword, "");
  EXPECT_TRUE(sent_with_idle(r.snaps[2].queue, {"X"}));
}

TEST_F(TransmitScreen, F6ClearsTheTextButNotWhatIsQueued) {
  Given given;
  given.type_ahead = "XABC";
  const ScreenRun r = run("0.1 key F6\n0.15 snapshot cleared\n2 snapshot sent\n3 key ESC\n", given);
  ASSERT_EQ(r.snaps.size(), 2u);
  EXPECT_EQ(r.snaps[0].pword, "");
  EXPECT_EQ(row(r.snaps[0].screen, 20), "");
  EXPECT_TRUE(sent_with_idle(r.snaps[1].queue, {"X"}));
}

TEST_F(TransmitScreen, EscapeDropsPushToTalkAtOnceAndKeysBehindItAreStillHandled) {
  Given given;
  given.type_ahead = "XABC";
  given.comp = 0;
  given.com1_mcr = 0x09;
  const ScreenRun r = run("0.1 key ESC\n0.1 key D\n", given);
  EXPECT_EQ(r.result.ended_by, machine::EndReason::program) << r.result.message;
  // The key behind Escape joined the text; nothing of the text was sent.
  EXPECT_EQ(r.after.pword, "ABCD");
  EXPECT_TRUE(sent_with_idle(r.after.queue, {"X"}));
  // Push-to-talk off within a millisecond of the Escape.
  ASSERT_FALSE(r.uart.empty());
  const PortAccess& last = r.uart.back();
  EXPECT_TRUE(last.is_write);
  EXPECT_EQ(last.value, 0x09);
  EXPECT_LT(machine::seconds_from_cycles(last.time_cycles - r.escape_cycles), 0.001);
  // The tone was stopped, and nothing keyed it after that.
  ASSERT_FALSE(r.keys.empty());
  EXPECT_FALSE(r.keys.back().on);
  EXPECT_GE(r.keys.back().cycles, last.time_cycles);
}

TEST_F(TransmitScreen, PushToTalkFollowsTheStationsPort) {
  struct Case {
    int16_t comp;
    uint16_t port;   // 0: none
  };
  const Case cases[] = {{0, 0x3FC}, {1, 0x2FC}, {99, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comp);
    Given given;
    given.comp = c.comp;
    given.com1_mcr = 0x09;   // DTR and OUT2 on
    given.com2_mcr = 0x09;
    const ScreenRun r = run("0.5 key ESC\n", given);
    EXPECT_EQ(r.result.ended_by, machine::EndReason::program) << r.result.message;
    if (c.port == 0) {
      EXPECT_TRUE(r.uart.empty()) << "a serial port was touched";
      continue;
    }
    // Read, set RTS; at the end read, clear RTS. Nothing else on either UART.
    ASSERT_EQ(r.uart.size(), 4u);
    for (const PortAccess& a : r.uart) EXPECT_EQ(a.port, c.port);
    EXPECT_FALSE(r.uart[0].is_write);
    EXPECT_EQ(r.uart[0].value, 0x09);
    EXPECT_TRUE(r.uart[1].is_write);
    EXPECT_EQ(r.uart[1].value, 0x0B);
    EXPECT_FALSE(r.uart[2].is_write);
    EXPECT_EQ(r.uart[2].value, 0x0B);
    EXPECT_TRUE(r.uart[3].is_write);
    EXPECT_EQ(r.uart[3].value, 0x09);
    // Set before the first key could be read, cleared after the Escape.
    EXPECT_LT(machine::seconds_from_cycles(r.uart[1].time_cycles), 0.1);
    EXPECT_GE(r.uart[3].time_cycles, r.escape_cycles);
  }
}

TEST_F(TransmitScreen, PushToTalkDrivesTheRtsLine) {
  Given given;
  given.comp = 1;
  bool rts_while_open = false;
  given.on_snapshot = [&](machine::Pc& m, const std::string&) { rts_while_open = m.com(2).rts(); };
  const ScreenRun r = run("0.3 snapshot open\n0.5 key ESC\n", given);
  EXPECT_TRUE(rts_while_open);
  ASSERT_EQ(r.uart.size(), 4u);
  EXPECT_EQ(r.uart[1].value, 0x02);   // from power-on 0: only RTS
  EXPECT_EQ(r.uart[3].value, 0x00);
}

TEST_F(TransmitScreen, F2AndADigitLoadAFileWithItsLineBreak) {
  dir_.write("a.msg", "other");
  dir_.write("hello.msg", "ABCDE\r\nFG");
  Given given;
  given.type_ahead = "XY";
  // The digit comes after X has gone out: idle spaces fill the wait, Y waits.
  // Y is encoded at the latest 0.29 s after the load, A not before Y has gone (0.4 s).
  const ScreenRun r = run("0.1 key F2\n1.0 snapshot waiting\n1.0 key 2\n1.3 snapshot loaded\n5 snapshot sent\n6 key ESC\n",
                          given);
  ASSERT_EQ(r.snaps.size(), 3u);
  EXPECT_EQ(r.snaps[0].pword, "Y");
  EXPECT_TRUE(sent_with_idle(r.snaps[0].queue, {"X"}));
  EXPECT_GT(r.snaps[0].queue.size(), bits_of("X").size() + 70) << "no idle spaces while waiting for the number";
  // The file's text follows what waited; its line break shows in the window.
  EXPECT_EQ(r.snaps[1].pword, "ABCDE\nFG");
  EXPECT_EQ(row(r.snaps[1].screen, 20), "ABCDE");
  EXPECT_EQ(row(r.snaps[1].screen, 21), "FG");
  EXPECT_EQ(inc, 2);
  // The line break sends nothing.
  EXPECT_TRUE(sent_with_idle(r.snaps[2].queue, {"X", "YABCDEFG"}));
}

TEST_F(TransmitScreen, AFileThatDoesNotFitIsLoadedAsFarAsItFitsAndTheRestIsSaid) {
  struct Case {
    std::string waiting;   // typed ahead; its first character goes out at opening
    std::string file;
    std::string loaded;    // the text after the load
    const char* note;      // row 24
  };
  const Case cases[] = {
      {"X" + std::string(100, 'E'), std::string(400, 'T'), std::string(100, 'E') + std::string(219, 'T'),
       "181 characters of LONG.MSG not sent"},
      {"X" + std::string(100, 'E'), std::string(219, 'T'), std::string(100, 'E') + std::string(219, 'T'), ""},
      {"X" + std::string(100, 'E'), std::string(220, 'T'), std::string(100, 'E') + std::string(219, 'T'),
       "1 character of LONG.MSG not sent"},
      // A line break is one character, as it is read; a NUL byte is none.
      {"X" + std::string(317, 'E'), std::string("AB\r\nC\0D", 7), std::string(317, 'E') + "AB", "3 characters of LONG.MSG not sent"},
      {"X", "CQ", "CQ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.substr(0, 10) + " after " + std::to_string(c.waiting.size()));
    dir_.write("long.msg", c.file);
    Given given;
    given.type_ahead = c.waiting;
    // X goes out at opening; the file comes while it is still being sent.
    const ScreenRun r = run("0.1 key F2\n0.2 key 1\n0.21 snapshot loaded\n1 key ESC\n", given);
    ASSERT_EQ(r.snaps.size(), 1u);
    EXPECT_EQ(r.snaps[0].pword, c.loaded);
    EXPECT_EQ(row(r.snaps[0].screen, 24), c.note);
  }
}

// Counting what does not fit of a long file takes machine time (a run-time
// call a character); the text goes on being sent meanwhile.
TEST_F(TransmitScreen, ALongFileIsCountedWithoutStoppingTheTransmission) {
  dir_.write("big.msg", std::string(100000, 'T'));
  Given given;
  given.type_ahead = "X" + std::string(318, 'E');
  const ScreenRun r = run("0.1 key F2\n0.2 snapshot before\n0.2 key 1\n1.2 snapshot after\n2 key ESC\n", given);
  ASSERT_EQ(r.snaps.size(), 2u);
  EXPECT_EQ(row(r.snaps[1].screen, 24), "99999 characters of BIG.MSG not sent");
  // One half-pixel every 10/2450 s, without a gap: the queue never ran dry.
  const int taken = static_cast<int16_t>(r.snaps[1].lbcount - r.snaps[0].lbcount);
  EXPECT_NEAR(taken, 1.0 * 245, 2);
  EXPECT_GT(r.snaps[1].pword.size(), 0u);
  EXPECT_EQ(r.snaps[1].pword.back(), 'T');
  EXPECT_LT(r.snaps[1].pword.size(), 318u) << "nothing was sent while the file was read";
}

TEST_F(TransmitScreen, AKeyThatNamesNoListedFileIsSaidSo) {
  dir_.write("a.msg", "AAA");
  dir_.write("b.msg", "BBB");
  for (const char* key : {"3", "0", "x", "F1", "7"}) {
    SCOPED_TRACE(key);
    const ScreenRun r = run(std::string("0.1 key F2\n0.2 key ") + key +
                            "\n0.3 snapshot prompt\n0.4 key SPACE\n0.5 snapshot after\n"
                            "0.6 key F2\n0.7 key 1\n3 snapshot sent\n4 key ESC\n");
    EXPECT_EQ(r.result.ended_by, machine::EndReason::program) << r.result.message;
    ASSERT_EQ(r.snaps.size(), 3u);
    EXPECT_EQ(row(r.snaps[0].screen, 20), "No .MSG file of that number");
    EXPECT_EQ(row(r.snaps[0].screen, 21), "Press any key to continue  :");
    // The key after the prompt was taken by it; nothing joined the text.
    EXPECT_EQ(r.snaps[1].pword, "");
    // Nothing of the keys is left over: the next F2 and digit load the first file.
    EXPECT_TRUE(sent_with_idle(r.snaps[2].queue, {"AAA"}));
  }
}

TEST_F(TransmitScreen, AListedFileThatCannotBeOpenedShowsItsName) {
  dir_.write("a.msg", "AAA");
  dir_.write("b.msg", "BBB");
  Given given;
  given.on_snapshot = [this](machine::Pc&, const std::string& name) {
    if (name == "remove") std::filesystem::remove(dir_.path / "b.msg");
  };
  const ScreenRun r = run("0.1 snapshot remove\n0.2 key F2\n0.3 key 2\n0.4 snapshot prompt\n0.5 key 1\n0.6 key F2\n"
                          "0.7 key 1\n3 snapshot sent\n4 key ESC\n",
                          given);
  ASSERT_EQ(r.snaps.size(), 3u);
  EXPECT_EQ(row(r.snaps[1].screen, 20), "Cannot open file B.MSG");
  EXPECT_EQ(row(r.snaps[1].screen, 21), "Press any key to continue  :");
  // The digit pressed at the prompt only ended it; the next F2 1 loads A.MSG.
  EXPECT_TRUE(sent_with_idle(r.snaps[2].queue, {"AAA"}));
}

TEST_F(TransmitScreen, TuneUpHoldsTheToneAndStepsTheMasterLevel) {
  Given given;
  given.type_ahead = "XABC";
  const ScreenRun r = run("0.2 key F3\n0.5 snapshot tune\n0.6 key RIGHT\n0.7 key LEFT\n0.8 key LEFT\n"
                          "0.85 snapshot lower\n1.2 key ESC\n1.21 snapshot menu\n1.4 key F6\n"
                          "1.5 snapshot cleared\n2 key ESC\n",
                          given);
  EXPECT_EQ(r.result.ended_by, machine::EndReason::program) << r.result.message;
  ASSERT_EQ(r.snaps.size(), 4u);
  const std::string& tune = r.snaps[0].screen;
  EXPECT_EQ(row(tune, 1), "                   Tune Up Routine");
  EXPECT_EQ(row(tune, 3), "Key Left/Right Arrows to Lower/Raise O/P level");
  EXPECT_EQ(row(tune, 4), "Esc to finish");
  EXPECT_EQ(row(tune, 10), "Master Gain = -10dB");
  EXPECT_EQ(row(r.snaps[1].screen, 10), "Master Gain = -12dB");
  // Each arrow writes the new level to both master registers, left first.
  const std::vector<std::pair<uint16_t, uint8_t>> want = {
      {0x30, 0xD8}, {0x31, 0xD8}, {0x30, 0xD0}, {0x31, 0xD0}, {0x30, 0xC8}, {0x31, 0xC8}};
  ASSERT_EQ(r.master.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(r.master[i].port, want[i].first) << i;
    EXPECT_EQ(r.master[i].value, want[i].second) << i;
  }
  // The solid blocks follow X (sent until about 0.42 s) and keep the tone
  // on: a key-on before 0.65 s, then neither key-on nor key-off until the
  // Escape that ends the tune-up.
  const int64_t held_from = machine::cycles_from_seconds(0.65), esc = machine::cycles_from_seconds(1.2);
  int ons = 0, offs = 0, started = 0;
  for (const FmKey& k : r.keys) {
    if (k.on && k.cycles > machine::cycles_from_seconds(0.4) && k.cycles < held_from) started++;
    if (k.cycles < held_from || k.cycles > esc) continue;
    (k.on ? ons : offs)++;
  }
  EXPECT_EQ(started, 1);
  EXPECT_EQ(ons, 0);
  EXPECT_EQ(offs, 0);
  // After it: the menu as it was at opening, its F6 line included, the gain read again.
  expect_menu_without_files(r.snaps[2].screen, "-12dB");
  // F6 still clears the text that waited through the tune-up.
  EXPECT_EQ(r.snaps[3].pword, "");
}

TEST_F(TransmitScreen, TuneUpLevelsStopAtTheirEndsAndIgnoreTheRegistersLowBits) {
  struct Case {
    uint8_t master;
    const char* shown;
    const char* key;
    uint8_t written;
    const char* shown_after;
  };
  const Case cases[] = {
      // At an end a further step keeps the level: a wrap would jump the drive by 62 dB.
      {0xF8, "Master Gain = 0dB", "RIGHT", 0xF8, "Master Gain = 0dB"},
      {0x00, "Master Gain = -62dB", "LEFT", 0x00, "Master Gain = -62dB"},
      {0xF0, "Master Gain = -2dB", "RIGHT", 0xF8, "Master Gain = 0dB"},
      {0x08, "Master Gain = -60dB", "LEFT", 0x00, "Master Gain = -62dB"},
      {0xC0, "Master Gain = -14dB", "RIGHT", 0xC8, "Master Gain = -12dB"},
      {0xD7, "Master Gain = -10dB", "RIGHT", 0xD8, "Master Gain = -8dB"},   // bits 2..0 are not the level
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.master);
    Given given;
    given.master = c.master;
    const ScreenRun r = run(std::string("0.1 snapshot menu\n0.2 key F3\n0.3 key ") + c.key +
                                "\n0.4 snapshot tune\n0.5 key ESC\n0.55 snapshot back\n0.6 key ESC\n",
                            given);
    ASSERT_EQ(r.snaps.size(), 3u);
    EXPECT_EQ(row(r.snaps[0].screen, 10), c.shown);
    EXPECT_EQ(row(r.snaps[1].screen, 10), c.shown_after);
    EXPECT_EQ(row(r.snaps[2].screen, 10), c.shown_after);
    ASSERT_EQ(r.master.size(), 2u);
    EXPECT_EQ(r.master[0].value, c.written);
    EXPECT_EQ(r.master[1].value, c.written);
  }
}

// The queue's half-pixels after the last solid block of a tune-up.
std::vector<int8_t> after_tune_up(const std::vector<int8_t>& queue) {
  const std::vector<int8_t> block = bits_of("\x7f");
  const auto last = std::find_end(queue.begin(), queue.end(), block.begin(), block.end());
  return last == queue.end() ? std::vector<int8_t>{} : std::vector<int8_t>(last + static_cast<long>(block.size()), queue.end());
}

TEST_F(TransmitScreen, KeysTypedInATuneUpAreHandledAfterIt) {
  dir_.write("a.msg", "AAA");
  struct Case {
    const char* keys;   // typed in the tune-up, 0.05 s apart
    const char* kept;   // the tune-up's row 12
    const char* sent;   // after the tune-up
  };
  const Case cases[] = {
      {"C Q", "2 keys kept for after the tune-up", "ABCCQ"},
      {"C BACKSPACE D", "3 keys kept for after the tune-up", "ABCD"},
      {"F6 N", "2 keys kept for after the tune-up", "N"},
      {"F2 1", "2 keys kept for after the tune-up", "ABCAAA"},
      {"Q", "1 key kept for after the tune-up", "ABCQ"},
      {"", "", "ABC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    Given given;
    given.type_ahead = "XABC";
    std::string script = "0.2 key F3\n";
    double at = 0.5;
    std::istringstream keys(c.keys);
    for (std::string key; keys >> key; at += 0.05) script += std::to_string(at) + " key " + key + "\n";
    script += "0.9 snapshot tune\n1.0 key ESC\n4 snapshot sent\n5 key ESC\n";
    const ScreenRun r = run(script, given);
    ASSERT_EQ(r.snaps.size(), 2u);
    EXPECT_EQ(row(r.snaps[0].screen, 12), c.kept);
    EXPECT_EQ(r.snaps[0].pword, "ABC") << "a key typed in the tune-up was handled in it";
    EXPECT_TRUE(sent_with_idle(after_tune_up(r.snaps[1].queue), {c.sent}));
  }
}

// The tune-up keeps as many keys as the text can hold and one more; what
// comes after that is refused there and said, and the text's own limit
// refuses what does not fit once the keys are handled.
TEST_F(TransmitScreen, KeysKeptInATuneUpHaveABoundThatIsSaid) {
  Given given;
  given.type_ahead = "XABC";
  std::string script = "0.2 key F3\n";
  for (int n = 0; n < 330; ++n) script += std::to_string(0.5 + 0.01 * n) + " key Q\n";
  script += "4 snapshot tune\n4.1 key ESC\n4.2 snapshot after\n5 key ESC\n";
  const ScreenRun r = run(script, given);
  ASSERT_EQ(r.snaps.size(), 2u);
  EXPECT_EQ(row(r.snaps[0].screen, 12), "320 keys kept for after the tune-up, no more fit");
  EXPECT_EQ(r.snaps[1].pword.size(), 319u);
  EXPECT_EQ(r.snaps[1].pword.back(), 'Q');
  EXPECT_EQ(row(r.snaps[1].screen, 24), "TX Buffer full: key not taken");
}

// After a tune-up the list is read again; F2 chooses from the list the screen
// shows, also when files came or went in the meantime.
TEST_F(TransmitScreen, AfterATuneUpF2ChoosesFromTheListOnTheScreen) {
  struct Case {
    const char* change;   // at the snapshot in the tune-up
    std::vector<std::string> listed;
    const char* digits;
    std::vector<std::string> sent;
  };
  const Case cases[] = {
      {"add b.msg", {"1 A.MSG", "2 B.MSG", "3 C.MSG"}, "2 3", {"BBB", "CCC"}},
      {"remove a.msg", {"1 C.MSG"}, "1", {"CCC"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    for (const char* name : {"a.msg", "b.msg", "c.msg"}) std::filesystem::remove(dir_.path / name);
    dir_.write("a.msg", "AAA");
    dir_.write("c.msg", "CCC");
    Given given;
    given.on_snapshot = [&](machine::Pc&, const std::string& name) {
      if (name == "add") dir_.write("b.msg", "BBB");
      if (name == "remove") std::filesystem::remove(dir_.path / "a.msg");
    };
    const std::string what = std::string(c.change).substr(0, std::string(c.change).find(' '));
    std::string script = "0.1 key F3\n0.2 snapshot " + what + "\n0.3 key ESC\n0.4 snapshot menu\n";
    double at = 0.5;
    std::istringstream digits(c.digits);
    for (std::string d; digits >> d; at += 0.2)
      script += std::to_string(at) + " key F2\n" + std::to_string(at + 0.1) + " key " + d + "\n";
    script += "6 snapshot sent\n7 key ESC\n";
    const ScreenRun r = run(script, given);
    ASSERT_EQ(r.snaps.size(), 3u);
    for (size_t i = 0; i < c.listed.size(); ++i) EXPECT_EQ(row(r.snaps[1].screen, 14 + static_cast<int>(i)), c.listed[i]);
    EXPECT_EQ(row(r.snaps[1].screen, 14 + static_cast<int>(c.listed.size())), "");
    EXPECT_EQ(r.snaps[2].screen.find("Cannot open"), std::string::npos);
    EXPECT_TRUE(sent_with_idle(after_tune_up(r.snaps[2].queue), c.sent));
  }
}

TEST_F(TransmitScreen, F5SendsTheIdentificationThenHellKeyingResumes) {
  Given given;
  given.callsign = "E";   // DE E: -.. . / .
  given.comp = 0;
  given.com1_mcr = 0x09;
  given.type_ahead = "TTTT";
  // "DE E" lasts about 1.8 s: the second snapshot comes after it.
  const ScreenRun r = run("0.05 snapshot before\n0.2 key F5\n2.2 snapshot after\n4 snapshot resumed\n5 key ESC\n",
                          given);
  ASSERT_EQ(r.snaps.size(), 3u);
  EXPECT_EQ(r.snaps[0].outbuf, 100) << "the ring indices were touched before F5";
  EXPECT_EQ(r.snaps[1].outbuf, 0);
  EXPECT_EQ(r.snaps[1].inbuf, 0);
  // The queue stood still through the identification and went on after it.
  const int64_t f5 = machine::cycles_from_seconds(0.2);
  EXPECT_GT(static_cast<int16_t>(r.snaps[2].lbcount - r.snaps[1].lbcount), 0);
  // Morse: five elements after F5, of dash and dot lengths; then Hell
  // keying, whose key-on and key-off fall on half-pixels (4.08 ms).
  std::vector<double> on_ms;
  int64_t last_on = -1;
  size_t morse_end = 0;
  for (size_t i = 0; i < r.keys.size(); ++i) {
    if (r.keys[i].cycles < f5) continue;
    if (r.keys[i].on) last_on = r.keys[i].cycles;
    else if (last_on >= 0) {
      on_ms.push_back(machine::seconds_from_cycles(r.keys[i].cycles - last_on) * 1000);
      last_on = -1;
      if (on_ms.size() == 5) morse_end = i;
    }
  }
  ASSERT_GE(on_ms.size(), 6u);
  const double morse[5] = {200, 67, 67, 67, 67};   // D = -.., E = ., E = .
  for (int k = 0; k < 5; ++k) EXPECT_NEAR(on_ms[k], morse[k], 0.1) << "element " << k;
  for (size_t k = 5; k < on_ms.size(); ++k) {
    const double half_pixels = on_ms[k] / (1000.0 * 10 / 2450);
    EXPECT_NEAR(half_pixels, std::round(half_pixels), 0.1) << "Hell element " << k;
  }
  EXPECT_GT(r.keys.size(), morse_end + 1);
  // Push-to-talk stayed on: the UART was touched only at opening and closing.
  EXPECT_EQ(r.uart.size(), 4u);
}

TEST_F(TransmitScreen, ReturnHandsChannel0BackToTheCaptureWithAnEmptyRing) {
  Given given;
  given.type_ahead = "XABC";
  const ScreenRun r = run("0.5 key ESC\n", given);
  EXPECT_EQ(r.result.ended_by, machine::EndReason::program) << r.result.message;
  EXPECT_EQ(r.handler, &rxsampler);
  EXPECT_EQ(r.rate, COMPUTEDELAY(2450));
  EXPECT_EQ(r.after.outbuf, 0);
  EXPECT_EQ(r.after.inbuf, 0);
  // The whole screen is the window again, light grey on black, cleared.
  EXPECT_EQ(r.attr, 0x07);
  EXPECT_EQ(r.after.screen.find_first_not_of('\n'), std::string::npos);
  // The tone was stopped after the keying handler was removed.
  ASSERT_FALSE(r.keys.empty());
  EXPECT_FALSE(r.keys.back().on);
}

TEST_F(TransmitScreen, SlowSpeedSendsEachColumnTwice) {
  Given given;
  given.speed = 1;
  given.type_ahead = "I";
  const ScreenRun r = run("0.1 snapshot i\n1 key ESC\n", given);
  ASSERT_EQ(r.snaps.size(), 1u);
  std::vector<int8_t> want;
  for (int k = 0; k < lets['I' - 33].ncols; ++k)
    for (int rep = 0; rep < 2; ++rep)
      for (int b = 0; b < 14; ++b) want.push_back(static_cast<int8_t>((lets['I' - 33].el[k] >> b) & 1));
  EXPECT_EQ(r.snaps[0].queue, want);
}

// The run ends while the screen is open, in every way a run can end: by
// exit, from outside (the window closed, a signal), or by the machine (the
// stop-at, the end of input, a wait for a key that cannot come). Each runs
// the exit list, so that push-to-talk drops and the tone stops.
TEST_F(TransmitScreen, EveryEndDropsPushToTalkAndStopsTheTone) {
  static std::atomic<int> signal_status{0};
  enum class How { exit, request, signal, machine };
  struct Case {
    const char* what;
    const char* script;   // the tune-up holds the tone on, F2 and an unlisted file wait for a key
    How how;              // what the "end" snapshot does
    std::optional<double> stop_at_s;
    machine::EndReason reason;
    int status;
    double end_s;         // the end comes at or after this
  };
  const Case cases[] = {
      {"exit", "0.2 key F3\n0.8 snapshot end\n", How::exit, {}, machine::EndReason::program, 3, 0.8},
      {"window", "0.2 key F3\n0.8 snapshot end\n", How::request, {}, machine::EndReason::window_closed, 0, 0.8},
      // (The stop-at, far off, keeps the end of input from coming first: a signal is looked for now and then.)
      {"signal", "0.2 key F3\n0.8 snapshot end\n", How::signal, 100.0, machine::EndReason::signal, 130, 0.8},
      {"stop-at", "0.2 key F3\n", How::machine, 0.8, machine::EndReason::stop_at, 0, 0.8},
      {"end of input", "0.2 key F3\n", How::machine, {}, machine::EndReason::end_of_input, 0, 0.2},
      {"no key left", "0.2 type E\n0.3 key F2\n0.4 type 9\n", How::machine, {}, machine::EndReason::no_key_input,
       3, 0.4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Given given;
    given.comp = 1;
    given.com2_mcr = 0x01;
    given.stop_at_s = c.stop_at_s;
    signal_status = 0;
    given.on_snapshot = [&c](machine::Pc& m, const std::string&) {
      if (c.how == How::exit) dos::exit(c.status);
      if (c.how == How::request) m.core().request_end(c.reason, c.status);
      if (c.how == How::signal) {
        signal_status = c.status;
        m.core().set_stop_request(&signal_status);
      }
    };
    const ScreenRun r = run(c.script, given);
    EXPECT_EQ(r.result.ended_by, c.reason) << r.result.message;
    EXPECT_EQ(r.result.exit_status, c.status);
    ASSERT_FALSE(r.uart.empty());
    EXPECT_TRUE(r.uart.back().is_write);
    EXPECT_EQ(r.uart.back().port, 0x2FC);
    EXPECT_EQ(r.uart.back().value, 0x01) << "push-to-talk was left on";
    ASSERT_FALSE(r.keys.empty());
    EXPECT_FALSE(r.keys.back().on) << "the tone was left keyed";
    EXPECT_GE(r.keys.back().cycles, machine::cycles_from_seconds(c.end_s));
    EXPECT_TRUE(r.timer_given_back) << "the exit list did not run";
  }
}

// A script used up on the screen ends the run once nothing but a key could
// change what the screen does: after the text has gone out, in a tune-up,
// or while a file number is awaited, and not before.
TEST_F(TransmitScreen, AScriptUsedUpEndsTheRunOnceTheTextHasGoneOut) {
  const double e_s = static_cast<double>(bits_of("E").size()) / 245.0;
  struct Case {
    const char* what;
    const char* script;
    double end_from_s, end_to_s;
  };
  const Case cases[] = {
      // The text starts after the idle space queued at opening (70 half-pixels).
      {"text", "0.1 type EEEE\n", 70 / 245.0 + 4 * e_s, 70 / 245.0 + 4 * e_s + 0.1},
      {"tune-up", "0.1 key F3\n", 0.1, 0.11},
      {"file number", "0.1 key F2\n", 0.1, 0.11},
      // Text still going out (from about 0.29 s) when a tune-up begins that
      // is long enough for the keying's count to run 32768 past it: the end
      // comes at the tune-up's Escape all the same.
      {"text, then a long tune-up", "0.1 type E\n0.35 key F3\n200 key ESC\n", 200, 200.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ScreenRun r = run(c.script);
    EXPECT_EQ(r.result.ended_by, machine::EndReason::end_of_input) << r.result.message;
    EXPECT_GE(r.end_cycles, machine::cycles_from_seconds(c.end_from_s));
    EXPECT_LE(r.end_cycles, machine::cycles_from_seconds(c.end_to_s));
  }
}

TEST_F(TransmitScreen, TheExitRoutineIsRegisteredOnceAndDoesNothingOnceTheScreenIsClosed) {
  Given given;
  given.comp = 0;
  given.com1_mcr = 0x09;
  given.visits = 3;
  given.linger = true;
  size_t entries_at_exit = 0;
  given.on_snapshot = [&](machine::Pc& m, const std::string& name) {
    if (name != "exit") return;
    entries_at_exit = m.exit_list().size();
    dos::exit(2);
  };
  // Three visits, then an exit from reception (the snapshot after the last Escape).
  const ScreenRun r = run("0.3 key ESC\n0.6 key ESC\n0.9 key ESC\n1.0 snapshot exit\n2 key ESC\n", given);
  EXPECT_EQ(r.result.exit_status, 2);
  // Each visit gives the timer back and takes it twice (each take registers
  // its release); the screen's own routine is there once.
  EXPECT_EQ(entries_at_exit, 1u + 1u + 3u * 2u);
  // Push-to-talk was last cleared by the third closing, not touched again at exit.
  ASSERT_EQ(r.uart.size(), 3u * 4u);
  EXPECT_LT(r.uart.back().time_cycles, machine::cycles_from_seconds(1.0));
}

// The whole program: F10 in reception opens the screen on the text display,
// Escape there brings reception back on the graphics screen, Escape again ends.
TEST(TransmitScreenInTheProgram, F10AndBack) {
  const ScratchDir station("feldhell_txscreen", ScratchDir::Station::set);
  machine::Pc m(station.config());
  struct State {
    machine::DisplayAdapter::Mode mode;
    std::string title_row;
    TimerHandler handler;
  };
  std::vector<State> states;
  std::string error;
  auto events = machine::parse_key_script(
      "0.5 key F10\n0.6 snapshot tx\n0.7 type E\n1.5 key ESC\n1.8 snapshot rx\n2.5 key ESC\n", "keys", error);
  ASSERT_TRUE(events.has_value()) << error;
  auto keys = std::make_unique<machine::KeyScript>(*events);
  keys->set_snapshot_handler([&](const std::string&) {
    states.push_back({m.display().mode(), m.console().row_text(1), Channels[0].cHandler});
  });
  m.add_key_source(std::move(keys));
  const auto result = m.run([] {
    program_load();
    return program_main();
  });
  EXPECT_EQ(result.ended_by, machine::EndReason::program) << result.message;
  EXPECT_EQ(result.exit_status, 0);
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0].mode, machine::DisplayAdapter::Mode::text80x25);
  EXPECT_EQ(states[0].title_row, title);
  EXPECT_EQ(states[0].handler, &txsampler);
  EXPECT_NE(states[1].mode, machine::DisplayAdapter::Mode::text80x25);
  EXPECT_EQ(states[1].handler, &rxsampler);
  EXPECT_EQ(std::string(callsign), "G4TST");
}

}  // namespace
