// Key scripts: key names to BIOS codes, times absolute and relative, typed
// text, snapshots, comments, malformed lines, the limits on what is read, and
// delivery to the BIOS.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "machine/pc.h"
#include "machine/devices/keyboard/bios_keys.h"
#include "machine/frontends/key_script.h"
#include "machine/runtime/dos.h"
#include "scratch_folder.h"

namespace {

using machine::KeyScriptEvent;
using machine::cycles_from_seconds;

// Letter case is ignored in key names, so "esc" and "Escape" both give 0x011B, but a single
// character keeps its case: "a" is 0x1E61 (scan code 0x1E, character 0x61) and "A" is 0x1E41.
// Function and arrow keys have no character and leave the low byte zero.
TEST(BiosKeys, NamesGiveScanCodeHighAndCharacterLow) {
  struct Case {
    const char* name;
    uint16_t code;
  };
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
    // A fatal check, because the next line dereferences the optional.
    ASSERT_TRUE(code.has_value()) << c.name;
    EXPECT_EQ(*code, c.code) << c.name;
  }
}

TEST(BiosKeys, UnknownNamesAreRefused) {
  // The hexadecimal cases refuse what a lenient number parser would let through: signs, spaces, a
  // second 0x, and leading zeros beyond four digits, even where the value would fit. A code of
  // zero is refused too; in the run further down, zero from bioskey(1) means that no key waits.
  for (const char* name : {"", "F0", "F13", "F1O", "SHIFT-F11", "SHIFT-F", "CTRL-F0", "0x10000", "0x", "0xZZ", "0x0", "0x0000",
                           "0x0003C00", "ESCAPEE", "LEFTARROW", "\x01", "\xE9",
                           "0x+10", "0x 10", "0x-1", "0x 0x10", "F\xE9", "SHIFT-F\xB2"}) {
    EXPECT_FALSE(machine::bios_code_for_name(name).has_value()) << '"' << name << '"';
  }
}

// A parse failure is recorded but does not stop the calling test, which then gets an empty script.
// Callers that index into the events must therefore assert their number first.
machine::ParsedKeyScript parse_ok(const std::string& text) {
  std::string error;
  auto script = machine::parse_key_script(text, "k.keys", error);
  EXPECT_TRUE(script.has_value()) << error;
  return script ? *script : machine::ParsedKeyScript{};
}

// The running time goes 1.5, 1.5 + 0.5 = 2.0, 2.0 + 0 = 2.0, then an absolute 10, then 10 + 2.25 =
// 12.25. Comment and blank lines leave it alone. The carriage return and the trailing spaces are
// dropped, while the space inside the snapshot path stays.
TEST(KeyScript, TimesAreAbsoluteOrRelativeToThePreviousLine) {
  const machine::ParsedKeyScript script = parse_ok(
      "# a comment line\n"
      "\n"
      "1.5 key F2\n"
      "   # an indented comment\n"
      "+0.5 key SHIFT-F2\n"
      "+0 key ESC\n"
      "10 key 0x4400\r\n"
      "+2.25 snapshot screen one.png  \n");
  const std::vector<KeyScriptEvent>& events = script.events;
  // Fatal, since the loop below uses the event index for the expected table as well, which has
  // five rows.
  ASSERT_EQ(events.size(), 5u);
  ASSERT_EQ(script.snapshot_paths, std::vector<std::string>{"screen one.png"});
  const struct {
    double at_s;
    KeyScriptEvent::Kind kind;
    uint16_t code;
  } expected[] = {
      {1.5, KeyScriptEvent::Kind::key, 0x3C00},
      {2.0, KeyScriptEvent::Kind::key, 0x5500},
      {2.0, KeyScriptEvent::Kind::key, 0x011B},
      {10.0, KeyScriptEvent::Kind::key, 0x4400},
      {12.25, KeyScriptEvent::Kind::snapshot, 0},
  };
  for (size_t k = 0; k < events.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(events[k].time_cycles, cycles_from_seconds(expected[k].at_s));
    EXPECT_EQ(events[k].kind, expected[k].kind);
    EXPECT_EQ(events[k].code, expected[k].code);
  }
  // The event holds an index into snapshot_paths, not the path itself; 0 is "screen one.png".
  EXPECT_EQ(events[4].snapshot, 0u);
}

TEST(KeyScript, TypeGivesOneKeyATenthOfASecondApart) {
  const auto events = parse_ok("2 type Cq 1?\n+1 key ENTER\n").events;
  const uint16_t codes[] = {0x2E43, 0x1071, 0x3920, 0x0231, 0x353F};
  ASSERT_EQ(events.size(), 6u);
  for (size_t k = 0; k < 5; ++k) {
    EXPECT_EQ(events[k].code, codes[k]) << k;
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
    // rfind with position 0 can match only at the start, which makes this a prefix test. The next
    // check then asks for some text after the prefix.
    EXPECT_EQ(error.rfind(c.error_start, 0), 0u) << error;
    EXPECT_GT(error.size(), std::string(c.error_start).size()) << "no reason given";
    EXPECT_EQ(error.find('\n'), std::string::npos) << "more than one line";
  }
}

TEST(KeyScript, AnEmptyScriptHasNoEvents) {
  EXPECT_TRUE(parse_ok("").events.empty());
  EXPECT_TRUE(parse_ok("# nothing\n\n   \n").events.empty());
}

// Delivery is driven by the time given to take_from, so the test steps the clock itself without
// running a program on the machine.
TEST(KeyScript, DeliversKeysWhenTheirTimeComesAndThenIsExhausted) {
  machine::Pc m{machine::PcConfig{}};
  std::vector<std::string> snapshots;
  machine::KeyScript script(parse_ok("1 key a\n1 key b\n2 snapshot s.png\n3 key ESC\n"));
  // The handler keeps a reference to the vector, which is declared before the script and so
  // outlives it.
  script.set_snapshot_handler([&](const std::string& path) { snapshots.push_back(path); });
  ASSERT_EQ(script.next_key_cycles(), cycles_from_seconds(1.0));
  // One cycle before the due time nothing may arrive; at the exact cycle both keys of that second
  // do, in script order.
  m.keyboard().take_from(script, cycles_from_seconds(1.0) - 1);
  EXPECT_FALSE(m.keyboard().key_waiting());
  m.keyboard().take_from(script, cycles_from_seconds(1.0));
  EXPECT_EQ(m.keyboard().take_key(), 0x1E61);
  EXPECT_EQ(m.keyboard().take_key(), 0x3062);
  EXPECT_FALSE(m.keyboard().key_waiting());
  // The next event is the snapshot at 2 s, not the ESC at 3 s: next_key_cycles reports snapshots
  // too, so that they are also taken on time.
  EXPECT_EQ(script.next_key_cycles(), cycles_from_seconds(2.0));
  // A late call catches up on whatever has come due, here the snapshot at 2 s and the key at 3 s.
  m.keyboard().take_from(script, cycles_from_seconds(5.0));
  EXPECT_EQ(snapshots, std::vector<std::string>{"s.png"});
  EXPECT_EQ(m.keyboard().take_key(), 0x011B);
  EXPECT_TRUE(script.exhausted());
  EXPECT_FALSE(script.next_key_cycles().has_value());
}

// An operator's presses, handed over all at once as a window does after a
// stall: what does not fit the buffer is lost.
class PressBurst : public machine::KeySource {
 public:
  PressBurst(int64_t at_cycles, std::string text) : at_(at_cycles), text_(std::move(text)) {}
  // Empty once the burst is out, which together with exhausted() says that nothing more will come.
  std::optional<int64_t> next_key_cycles() const override {
    return pressed_ ? std::nullopt : std::optional<int64_t>(at_);
  }
  // The second argument is left unnamed because this source ignores it and hands over its whole
  // text in one go. That is what overfills the keyboard buffer in the test below.
  machine::DueKeys take_due(int64_t now_cycles, size_t) override {
    machine::DueKeys due;
    if (pressed_ || now_cycles < at_) return due;
    // A character without a key code would go in as 0; the test's text has only lower-case
    // letters.
    for (char ch : text_) due.codes.push_back(machine::bios_code_for_char(ch).value_or(0));
    pressed_ = true;
    return due;
  }
  bool exhausted() const override { return pressed_; }

 private:
  int64_t at_;
  std::string text_;
  bool pressed_ = false;
};

// 20 keys come while the program reads none (it is busy until 3 s), then it
// takes what is waiting: a script's keys wait for room in the 15-key buffer
// and all arrive in order; an operator's presses beyond it are lost and
// counted.
TEST(KeyScript, KeysThatFindTheBufferFullWaitForRoomAndPressesAreLost) {
  const std::string text = "abcdefghijklmnopqrst";
  struct Case {
    const char* what;
    // A factory rather than a ready source, because add_key_source takes over a unique_ptr and the
    // table itself is const.
    std::function<std::unique_ptr<machine::KeySource>()> source;
    std::string taken;
    uint64_t dropped;
  };
  // The script types its 20 letters from 1.0 s to 1 + 19 * 0.1 = 2.9 s, so all are due before the
  // program starts reading at 3 s. The operator's 20 arrive together at 1 s: "a" to "o" fill the
  // 15 places and the other 5 are dropped.
  const Case cases[] = {
      {"script", [&] { return std::make_unique<machine::KeyScript>(parse_ok("1 type " + text + "\n")); }, text, 0},
      {"operator", [&] { return std::make_unique<PressBurst>(cycles_from_seconds(1.0), text); }, text.substr(0, 15), 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    machine::Pc m{machine::PcConfig{}};
    m.add_key_source(c.source());
    std::string taken;
    // bioskey(1) only looks, and gives 0 when no key waits; bioskey(0) takes the key, whose low
    // byte is the character. The reading loop stops at the first 0, so the script's held-back keys
    // must move up as room appears, or the text would come out short.
    m.run([&] {
      while (machine::Pc::current().core().now_cycles() < cycles_from_seconds(3.0)) dos::idle();
      while (dos::bioskey(1) != 0) taken.push_back(static_cast<char>(dos::bioskey(0) & 0xFF));
      return 0;
    });
    EXPECT_EQ(taken, c.taken);
    EXPECT_EQ(m.keyboard().keys_dropped(), c.dropped);
  }
}

TEST(KeyScript, TheMachineEndsTheRunWhenAWaitForAKeyCanNeverEnd) {
  machine::Pc m{machine::PcConfig{}};
  m.add_key_source(std::make_unique<machine::KeyScript>(parse_ok("0.5 key a\n")));
  int keys_taken = 0;
  // The program never returns by itself. Its second bioskey(0) does not come back, so the counter
  // stays at 1 and the run reports no_key_input with exit status 3.
  const auto result = m.run([&] {
    // The second wait ends the run: the script has nothing more to give.
    for (;;) {
      dos::bioskey(0);
      ++keys_taken;
    }
    // Not reached; it gives the lambda its int return type.
    return 0;
  });
  EXPECT_EQ(keys_taken, 1);
  EXPECT_EQ(result.ended_by, machine::EndReason::no_key_input);
  EXPECT_EQ(result.exit_status, 3);
  // The one key was due at 0.5 s, so the clock must have got at least that far.
  EXPECT_GE(m.core().now_cycles(), cycles_from_seconds(0.5));
}

// The counterpart of parse_ok for scripts that must fail. Only the first 80 bytes go into a
// failure message, as some callers pass texts of millions of bytes.
std::string parse_error(const std::string& text, const machine::KeyScriptLimits& limits = {}) {
  std::string error;
  const auto script = machine::parse_key_script(text, "k.keys", error, limits);
  EXPECT_FALSE(script.has_value()) << text.substr(0, 80);
  return error;
}

TEST(KeyScript, TimesRelativeOnesTooStayBelowTheLimit) {
  struct Case {
    const char* text;
    const char* error;   // "" when the script is good
  };
  // The limit itself is already out of range. 9000000 + 999999.5 = 9999999.5 is accepted, and a
  // further 0.5 lands exactly on 10000000 and is refused. Typed keys are checked too: "a" at
  // 9999999.95 fits, but "b" a tenth of a second later does not.
  const Case cases[] = {
      {"9999999 key ESC\n", ""},
      {"10000000 key ESC\n", "k.keys:1: bad time '10000000' (seconds from 0 to 10000000 s)"},
      {"9000000 key ESC\n+999999.5 key ESC\n", ""},
      {"9000000 key ESC\n+999999.5 key ESC\n+0.5 key ESC\n",
       "k.keys:3: time '+0.5' takes the script past the limit of 10000000 s"},
      {"9999999.9 key ESC\n+9999999 key ESC\n", "k.keys:2: time '+9999999' takes the script past the limit of 10000000 s"},
      {"+9999999.95 type ab\n", "k.keys:1: typing goes past the limit of 10000000 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    const auto script = machine::parse_key_script(c.text, "k.keys", error);
    // Success and message are checked together, so a good script must also leave the error empty.
    EXPECT_EQ(script.has_value(), *c.error == '\0');
    EXPECT_EQ(error, c.error);
  }
}

TEST(KeyScript, WhatIsQuotedInAMessageIsShortAndOnOneLine) {
  const std::string long_name(10'000'000, 'Q');
  // Each escape is four visible characters, a backslash, x and two digits, so ten of them fill the
  // 40 characters quoted before the dots.
  std::string ten_escapes;
  for (int i = 0; i < 10; ++i) ten_escapes += "\\x01";
  struct Case {
    std::string text;
    std::string error;
  };
  // Control bytes are shown as escapes so that a script cannot send commands to the terminal that
  // prints the message. Valid UTF-8 stays readable. In the last case \xC3 opens a two-byte
  // character but "(" cannot continue it, so only the \xC3 is escaped.
  const Case cases[] = {
      {"1 key " + long_name + "\n", "k.keys:1: unknown key 'QQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQ...'"},
      {long_name + " key ESC\n", "k.keys:1: bad time 'QQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQ...' (seconds from 0 to 10000000 s)"},
      {"1 " + long_name + "\n", "k.keys:1: unknown action 'QQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQ...'"},
      {"1 key F\x1B[2J\n", "k.keys:1: unknown key 'F\\x1B[2J'"},
      {"1 type caf\xC3\xA9\n", "k.keys:1: cannot type the character '\xC3\xA9'"},
      // 39 characters then a two-byte one: the 40th is whole.
      {"1 key " + std::string(39, 'x') + "\xC3\xA9zz\n", "k.keys:1: unknown key '" + std::string(39, 'x') + "\xC3\xA9...'"},
      // An escape counts as the four characters it shows.
      {"1 key " + std::string(100, '\x01') + "\n", "k.keys:1: unknown key '" + ten_escapes + "...'"},
      // Bytes that are not UTF-8 are shown as escapes, never as they are.
      {"1\xFF\x01 key a\n", "k.keys:1: bad time '1\\xFF\\x01' (seconds from 0 to 10000000 s)"},
      {"1 key \xC3(\n", "k.keys:1: unknown key '\\xC3('"},
  };
  // The ten-million-byte lines would otherwise stop at the default line limit of 4096 bytes, and
  // the shortening of quoted text would not be reached.
  const machine::KeyScriptLimits roomy_lines{.line_bytes = 20'000'000, .script_bytes = 40'000'000};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(parse_error(c.text, roomy_lines), c.error);
  }
}

TEST(KeyScript, TheLimitsAreNamedWithTheLine) {
  // Small limits put each boundary within reach of a short text. The newline does not count
  // towards the 20 bytes of a line but does count towards the 60 of the script: 30 lines of "#"
  // and a newline are exactly 60, and the 31st goes over.
  const machine::KeyScriptLimits small{.line_bytes = 20, .script_bytes = 60, .events = 5};
  struct Case {
    std::string text;
    std::string error;   // "" when the script is good
  };
  const Case cases[] = {
      {"1 key ESC\n# twenty bytes long.\n", ""},
      {"1 key ESC\n# twenty-one bytes long\n", "k.keys:2: the line is longer than the limit of 20 bytes"},
      {std::string(1000, '0'), "k.keys:1: the line is longer than the limit of 20 bytes"},
      {"1 type abcde\n", ""},
      {"1 type abcdef\n", "k.keys:1: more than 5 keys and snapshots (the limit)"},
      {"1 type abc\n2 key a\n3 snapshot s\n", ""},
      {"1 type abcd\n2 key a\n3 snapshot s\n", "k.keys:3: more than 5 keys and snapshots (the limit)"},
      {"#\n#\n#\n#\n#\n#\n#\n#\n#\n#\n#\n#\n#\n#\n#\n#\n#\n#\n#\n#\n#\n#\n#\n#\n#\n#\n#\n#\n#\n#\n", ""},
      {"#\n#\n#\n#\n#\n#\n#\n#\n#\n#\n#\n#\n#\n#\n#\n#\n#\n#\n#\n#\n#\n#\n#\n#\n#\n#\n#\n#\n#\n#\n#\n",
       "k.keys:31: the script is longer than the limit of 60 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    std::string error;
    const auto script = machine::parse_key_script(c.text, "k.keys", error, small);
    EXPECT_EQ(script.has_value(), c.error.empty());
    EXPECT_EQ(error, c.error);
  }
}

// An endless stream of one byte pattern, counting what is taken from it.
class EndlessText : public std::streambuf {
 public:
  // The buffer holds whole copies of the pattern, so lines stay intact from one refill to the
  // next. The pattern must not be empty, or this loop would not end.
  explicit EndlessText(std::string pattern) {
    while (piece_.size() < 8192) piece_ += pattern;
  }
  // Counts whole buffers handed to the stream, including bytes the parser has not looked at yet.
  size_t bytes_given() const { return given_; }

 protected:
  // Never reports the end of the stream; the same buffer is offered again each time it runs out.
  int_type underflow() override {
    given_ += piece_.size();
    setg(piece_.data(), piece_.data(), piece_.data() + piece_.size());
    // to_int_type keeps a byte of value 0xFF from being mistaken for the end of the stream.
    return traits_type::to_int_type(piece_[0]);
  }

 private:
  std::string piece_;
  size_t given_ = 0;
};

TEST(KeyScript, AnEndlessStreamIsRefusedAtALimitNotReadForEver) {
  const machine::KeyScriptLimits limits;
  struct Case {
    std::string pattern;
    std::string error;
  };
  const Case cases[] = {
      {std::string(1, '\0'), "endless:1: the line is longer than the limit of 4096 bytes"},    // /dev/zero
      {"# a comment\n", "endless:1398102: the script is longer than the limit of 16777216 bytes"},
      {"0 key a\n", "endless:2097153: the script is longer than the limit of 16777216 bytes"},
      {"+0 type abcdefghijklmnopqrstuvwxyz\n", "endless:161320: more than 4194304 keys and snapshots (the limit)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EndlessText text(c.pattern);
    std::istream in(&text);
    std::string error;
    EXPECT_FALSE(machine::parse_key_script(in, "endless", error).has_value());
    EXPECT_EQ(error, c.error);
    // The allowance covers input that was buffered ahead of the parser when it stopped.
    EXPECT_LE(text.bytes_given(), limits.script_bytes + 2 * 65536) << "read in pieces, up to the limit";
  }
}

TEST(KeyScript, AnEventTakesSixteenBytesAndASnapshotItsPathOnce) {
  // At the default limit of 4194304 events, 16 bytes each come to 64 MiB, so growth of this struct
  // is multiplied by millions.
  EXPECT_LE(sizeof(KeyScriptEvent), 16u);
  // 3000 typed characters keep the line under the default 4096 bytes, and the snapshot makes 3001
  // events.
  const machine::ParsedKeyScript script = parse_ok("1 type " + std::string(3000, 'e') + "\n+1 snapshot a.png\n");
  ASSERT_EQ(script.events.size(), 3001u);
  EXPECT_EQ(script.snapshot_paths, std::vector<std::string>{"a.png"});
}

TEST(KeyScript, SnapshotsGoToTheHandlerWithTheirOwnFiles) {
  machine::Pc m{machine::PcConfig{}};
  std::vector<std::string> snapshots;
  machine::KeyScript script(parse_ok("1 snapshot a.png\n1 key a\n2 snapshot b.png\n2 snapshot c d.png\n"));
  script.set_snapshot_handler([&](const std::string& path) { snapshots.push_back(path); });
  // Only the first snapshot and the key are due at 1.5 s. The two at 2 s follow in the next call,
  // in script order.
  m.keyboard().take_from(script, cycles_from_seconds(1.5));
  EXPECT_EQ(snapshots, std::vector<std::string>{"a.png"});
  m.keyboard().take_from(script, cycles_from_seconds(2.0));
  // The extra parentheses keep the commas in the braces from splitting the macro's arguments.
  EXPECT_EQ(snapshots, (std::vector<std::string>{"a.png", "b.png", "c d.png"}));
  // The key "a" is still untaken in the keyboard: exhausted means that the script has handed
  // everything over, not that a program has read it.
  EXPECT_TRUE(script.exhausted());
}

class KeyScriptFileTest : public ::testing::Test {
 protected:
  // The test framework builds a new fixture for each test, so the tests do not share this object.
  test_support::ScratchFolder dir_{"feldhell_key_script"};
};

TEST_F(KeyScriptFileTest, AFileIsReadAndWhatIsNotAFileIsRefused) {
  const std::string good = (dir_.path() / "good.keys").string();
  // The temporary stream is closed at the end of the statement, so the text is in the file before
  // it is read.
  std::ofstream(good) << "1 key ESC\n+1 snapshot s.png\n";
  std::string error;
  const auto script = machine::read_key_script_file(good, error);
  ASSERT_TRUE(script) << error;
  EXPECT_EQ(script->events.size(), 2u);

  const std::string bad = (dir_.path() / "bad.keys").string();
  std::ofstream(bad) << "1 key ESC\n2 key NOSUCH\n";
  struct Case {
    std::string path;
    std::string error;
  };
  // A file that can be read but not parsed is reported by path and line, like any script; one that
  // cannot be read at all gives the reason instead, and an empty name has its own message.
  const Case cases[] = {
      {bad, bad + ":2: unknown key 'NOSUCH'"},
      {dir_.path().string(), "cannot read the key script " + dir_.path().string() + ": it is a directory"},
      {(dir_.path() / "missing").string(),
       "cannot read the key script " + (dir_.path() / "missing").string() + ": No such file or directory"},
      {"", "no key script file name given"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    error.clear();
    EXPECT_FALSE(machine::read_key_script_file(c.path, error));
    EXPECT_EQ(error, c.error);
  }
}

TEST_F(KeyScriptFileTest, AFifoSaysItWaitsForAWriterBeforeItWaits) {
  const std::string fifo = (dir_.path() / "keys.fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string text = "1 key ESC\n";
  // Atomic because the reading thread sets it while the writer thread looks at it. The plain flag
  // below is written by the writer and read only after the join.
  std::atomic<bool> noticed{false};
  bool noticed_before_open = false;
  std::thread writer([&] {
    int fd = -1;
    // A non-blocking open for writing fails with ENXIO as long as no one has the FIFO open for
    // reading. Retrying until it succeeds therefore finds the moment when the reader has got to
    // its own open.
    while ((fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 && errno == ENXIO)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (fd < 0) return;
    // The reader's end is open by now, so a notice given before that open has already set the
    // flag.
    noticed_before_open = noticed.load();
    // A short or failed write clears the flag, so the last check of the test fails for that too.
    if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) noticed_before_open = false;
    ::close(fd);
  });
  std::vector<std::string> notices;
  std::string error;
  const auto script = machine::read_key_script_file(fifo, error, [&](const std::string& line) {
    notices.push_back(line);
    noticed = true;
  });
  // The join comes before the fatal check: leaving the test with the thread still joinable would
  // end the whole process.
  writer.join();
  ASSERT_TRUE(script) << error;
  EXPECT_EQ(script->events.size(), 1u);
  EXPECT_EQ(notices, std::vector<std::string>{"waiting for a writer on the FIFO " + fifo});
  EXPECT_TRUE(noticed_before_open);
}

}  // namespace
