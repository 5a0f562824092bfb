// Key scripts: key names to BIOS codes, times absolute and relative, typed
// text, snapshots, comments, malformed lines, and delivery to the BIOS.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "machine/pc.h"
#include "machine/frontends/bios_keys.h"
#include "machine/frontends/key_script.h"
#include "machine/runtime/dos.h"

namespace {

using machine::KeyScriptEvent;
using machine::cycles_from_seconds;

// Checks the way from script text to keyboard: bios_code_for_name turns a key name into a 16-bit
// code, parse_key_script turns text into timed events, and KeyScript hands those events to a
// keyboard once their time is reached. Parser tests with good input go through parse_ok, which
// turns a refused script into a test failure. Times are compared as whole cycle counts from
// cycles_from_seconds, so no tolerance is used. Two delivery tests pass chosen times to
// deliver_due without running a program; the last one runs a program that waits for keys.
TEST(BiosKeys, NamesGiveScanCodeHighAndCharacterLow) {
  struct Case {
    const char* name;
    uint16_t code;
  };
  // Lower-case a is 0x1E61 and upper-case A is 0x1E41: one scan code, 0x1E, with the characters
  // 0x61 and 0x41. So a single letter keeps its case, while longer names such as ESC and esc mean
  // the same key. Keys without a character, such as F1, have a zero low byte.
  const Case cases[] = {
      {"ESC", 0x011B},     {"esc", 0x011B},      {"Escape", 0x011B},  {"ENTER", 0x1C0D},
      {"BACKSPACE", 0x0E08}, {"TAB", 0x0F09},    {"SPACE", 0x3920},   {"F1", 0x3B00},
      {"F2", 0x3C00},      {"f2", 0x3C00},       {"F7", 0x4100},      {"F8", 0x4200},
      {"F10", 0x4400},     {"F11", 0x8500},      {"F12", 0x8600},     {"SHIFT-F1", 0x5400},
      {"SHIFT-F2", 0x5500}, {"shift-f2", 0x5500}, {"SHIFT-F10", 0x5D00}, {"CTRL-F1", 0x5E00},
      {"ALT-F10", 0x7100}, {"LEFT", 0x4B00},     {"RIGHT", 0x4D00},   {"UP", 0x4800},
      {"DOWN", 0x5000},    {"DEL", 0x5300},      {"0x3C00", 0x3C00},  {"0x011b", 0x011B},
      {"a", 0x1E61},       {"A", 0x1E41},        {"1", 0x0231},       {"!", 0x0221},
      {"/", 0x352F},       {"?", 0x353F},
  };
  for (const Case& c : cases) {
    const auto code = machine::bios_code_for_name(c.name);
    // Fatal, because the next line dereferences the optional.
    ASSERT_TRUE(code.has_value()) << c.name;
    EXPECT_EQ(*code, c.code) << c.name;
  }
}

TEST(BiosKeys, UnknownNamesAreRefused) {
  // Near misses of the accepted forms: F0 and F13 lie just outside F1 to F12, F1O ends in a
  // letter, and SHIFT-F11 is refused although plain F11 is known. For hex, 0x10000 needs more than
  // 16 bits, a zero code is no key, and 0x0003C00 fails for its extra digits although its value
  // would fit.
  for (const char* name : {"", "F0", "F13", "F1O", "SHIFT-F11", "SHIFT-F", "CTRL-F0", "0x10000", "0x", "0xZZ", "0x0", "0x0000",
                           "0x0003C00", "ESCAPEE", "LEFTARROW", "\x01", "\xE9"}) {
    EXPECT_FALSE(machine::bios_code_for_name(name).has_value()) << '"' << name << '"';
  }
}

std::vector<KeyScriptEvent> parse_ok(const std::string& text) {
  std::string error;
  auto events = machine::parse_key_script(text, "k.keys", error);
  // Not an ASSERT, since fatal gtest assertions need a function that returns void. The failure is
  // recorded with the parser's message and the caller gets an empty list, so callers check the
  // size before they index.
  EXPECT_TRUE(events.has_value()) << error;
  return events ? *events : std::vector<KeyScriptEvent>{};
}

TEST(KeyScript, TimesAreAbsoluteOrRelativeToThePreviousLine) {
  const auto events = parse_ok(
      "# a comment line\n"
      "\n"
      "1.5 key F2\n"
      "   # an indented comment\n"
      "+0.5 key SHIFT-F2\n"
      "+0 key ESC\n"
      "10 key 0x4400\r\n"
      "+2.25 snapshot screen one.png  \n");
  // Fatal, because the loop below runs to events.size() and a sixth event would read past the
  // expected table.
  ASSERT_EQ(events.size(), 5u);
  // The times run 1.5, then 1.5 + 0.5 = 2.0, then 2.0 again for +0, then 10 as an absolute time,
  // then 10 + 2.25 = 12.25. The carriage return and trailing spaces must go, but the space inside
  // the snapshot's name stays.
  const struct {
    double at_s;
    KeyScriptEvent::Kind kind;
    uint16_t code;
    const char* path;
  } expected[] = {
      {1.5, KeyScriptEvent::Kind::key, 0x3C00, ""},
      {2.0, KeyScriptEvent::Kind::key, 0x5500, ""},
      {2.0, KeyScriptEvent::Kind::key, 0x011B, ""},
      {10.0, KeyScriptEvent::Kind::key, 0x4400, ""},
      {12.25, KeyScriptEvent::Kind::snapshot, 0, "screen one.png"},
  };
  for (size_t k = 0; k < events.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(events[k].time_cycles, cycles_from_seconds(expected[k].at_s));
    EXPECT_EQ(events[k].kind, expected[k].kind);
    EXPECT_EQ(events[k].code, expected[k].code);
    EXPECT_EQ(events[k].path, expected[k].path);
  }
}

TEST(KeyScript, TypeGivesOneKeyATenthOfASecondApart) {
  const auto events = parse_ok("2 type Cq 1?\n+1 key ENTER\n");
  const uint16_t codes[] = {0x2E43, 0x1071, 0x3920, 0x0231, 0x353F};
  ASSERT_EQ(events.size(), 6u);
  for (size_t k = 0; k < 5; ++k) {
    EXPECT_EQ(events[k].code, codes[k]) << k;
    // The keys fall at 2.0, 2.1 and so on to 2.4, each equal to the cycle, so rounding must not
    // build up from key to key. The +1 line that follows then lands on 3.4, not 3.0.
    EXPECT_EQ(events[k].time_cycles, cycles_from_seconds(2.0 + 0.1 * static_cast<double>(k))) << k;
  }
  // A relative time counts from the last typed key.
  EXPECT_EQ(events[5].time_cycles, cycles_from_seconds(3.4));
  EXPECT_EQ(events[5].code, 0x1C0D);
}

TEST(KeyScript, MalformedLinesNameTheFileAndLine) {
  struct Case {
    const char* text;
    const char* error_start;
  };
  const Case cases[] = {
      {"x key ESC\n", "k.keys:1: "},
      {"1 key ESC\n\n# fine\n1.5 key NOSUCHKEY\n", "k.keys:4: "},
      {"1 key ESC\n2 press ESC\n", "k.keys:2: "},
      {"1\n", "k.keys:1: "},                           // missing action
      {"5 key ESC\n4 key ESC\n", "k.keys:2: "},        // goes back in time
      {"-1 key ESC\n", "k.keys:1: "},
      {"+x key ESC\n", "k.keys:1: "},
      {"1.5s key ESC\n", "k.keys:1: "},
      {"nan key ESC\n", "k.keys:1: "},
      {"1 type\n", "k.keys:1: "},
      {"1 type caf\xC3\xA9\n", "k.keys:1: "},          // a character no key types
      {"1 snapshot   \n", "k.keys:1: "},
      {"1 key\n", "k.keys:1: "},
      {"1 key ESC\r\n2 key F13\r\n", "k.keys:2: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    const auto events = machine::parse_key_script(c.text, "k.keys", error);
    EXPECT_FALSE(events.has_value());
    // With a start position of 0, rfind can match only at the very beginning, so a result of 0
    // means the message has this prefix.
    EXPECT_EQ(error.rfind(c.error_start, 0), 0u) << error;
    EXPECT_GT(error.size(), std::string(c.error_start).size()) << "no reason given";
    EXPECT_EQ(error.find('\n'), std::string::npos) << "more than one line";
  }
}

TEST(KeyScript, AnEmptyScriptHasNoEvents) {
  // An empty script is a successful parse with no events; parse_ok would report a failure if the
  // parser returned nullopt.
  EXPECT_TRUE(parse_ok("").empty());
  EXPECT_TRUE(parse_ok("# nothing\n\n   \n").empty());
}

TEST(KeyScript, DeliversKeysWhenTheirTimeComesAndThenIsExhausted) {
  machine::Pc m{machine::PcConfig{}};
  std::vector<std::string> snapshots;
  // Two keys share 1.0 s, so a single delivery must yield both, in script order.
  machine::KeyScript script(parse_ok("1 key a\n1 key b\n2 snapshot s.png\n3 key ESC\n"));
  script.set_snapshot_handler([&](const std::string& path) { snapshots.push_back(path); });
  ASSERT_EQ(script.next_key_cycles(), cycles_from_seconds(1.0));
  // One cycle early must deliver nothing; the exact cycle, below, must.
  script.deliver_due(cycles_from_seconds(1.0) - 1, m.keyboard());
  EXPECT_FALSE(m.keyboard().key_waiting());
  script.deliver_due(cycles_from_seconds(1.0), m.keyboard());
  EXPECT_EQ(m.keyboard().take_key(), 0x1E61);
  EXPECT_EQ(m.keyboard().take_key(), 0x3062);
  EXPECT_FALSE(m.keyboard().key_waiting());
  // Despite its name, next_key_cycles also reports a snapshot's time: the event at 2 s is s.png.
  EXPECT_EQ(script.next_key_cycles(), cycles_from_seconds(2.0));
  // A jump past several events delivers them all in one call, here the snapshot at 2 s and the key
  // at 3 s.
  script.deliver_due(cycles_from_seconds(5.0), m.keyboard());
  EXPECT_EQ(snapshots, std::vector<std::string>{"s.png"});
  EXPECT_EQ(m.keyboard().take_key(), 0x011B);
  EXPECT_TRUE(script.exhausted());
  EXPECT_FALSE(script.next_key_cycles().has_value());
}

TEST(KeyScript, KeysBeyondTheBiosBufferAreDropped) {
  machine::Pc m{machine::PcConfig{}};
  machine::KeyScript script(parse_ok("1 type abcdefghijklmnopqrst\n"));   // 20 keys, 0.1 s apart
  script.deliver_due(cycles_from_seconds(10.0), m.keyboard());                 // all due at once
  // The buffer holds 15 keys, so 20 - 15 = 5 are lost. The newest go, not the oldest, which is why
  // the text below stops at o.
  EXPECT_EQ(m.keyboard().keys_dropped(), 5u);
  std::string taken;
  while (m.keyboard().key_waiting()) taken.push_back(static_cast<char>(m.keyboard().take_key() & 0xFF));
  EXPECT_EQ(taken, "abcdefghijklmno");
}

TEST(KeyScript, TheMachineEndsTheRunWhenAWaitForAKeyCanNeverEnd) {
  machine::Pc m{machine::PcConfig{}};
  m.add_key_source(std::make_unique<machine::KeyScript>(parse_ok("0.5 key a\n")));
  int keys_taken = 0;
  // The loop has no exit of its own, so run must break out of the second bioskey call. The counter
  // therefore stops at 1, and the return only gives the lambda its int result.
  const auto result = m.run([&] {
    // The second wait ends the run: the script has nothing more to give.
    for (;;) {
      dos::bioskey(0);
      ++keys_taken;
    }
    return 0;
  });
  EXPECT_EQ(keys_taken, 1);
  EXPECT_EQ(result.ended_by, machine::EndReason::no_key_input);
  EXPECT_EQ(result.exit_status, 3);
  // The run must not be given up before the key at 0.5 s has had its turn.
  EXPECT_GE(m.core().now_cycles(), cycles_from_seconds(0.5));
}

}  // namespace
