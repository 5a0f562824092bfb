// The station file through the executable: a run that no key can answer
// receives without waiting at the callsign prompt and leaves the user's
// folder as it was; --callsign sets the callsign as the prompt would; what
// the station step will find is said on stderr at start (no callsign, an
// unreadable station file, a folder it cannot be kept in, a --comN the
// station file never keys).
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/private_folder.h"
#include "app/session.h"
#include "binary_run.h"
#include "hell_recording.h"
#include "scratch_folder.h"
#include "unreadable_file.h"

namespace {

namespace fs = std::filesystem;
using binary_run::Outcome;

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// Our own lines on stderr (a library may say things of its own).
std::vector<std::string> our_lines(const std::string& err) {
  std::vector<std::string> lines;
  size_t from = 0;
  for (size_t nl = err.find('\n'); nl != std::string::npos; from = nl + 1, nl = err.find('\n', from))
    if (err.compare(from, 10, "feldhell: ") == 0) lines.push_back(err.substr(from, nl - from));
  return lines;
}

// A folder with nothing of the program's in it, a short recording, and a
// temporary folder of the run's own to see that the private folder goes.
class StationCli : public ::testing::Test {
 protected:
  StationCli() : folder_("feldhell_station_cli"), temporary_("feldhell_station_tmp"), dir(folder_.path()) {
    test_support::HellRecording r;
    r.text = "CQ DE Q9ZZX";
    r.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    std::string error;
    EXPECT_TRUE(test_support::write_hell_recording(dir / "rec.wav", r, error)) << error;
  }
  Outcome run(const std::vector<std::string>& args) {
    return binary_run::run(dir,
                           "env -u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER=feldhell-test-none TMPDIR=" +
                               binary_run::shell_quote(temporary_.path().string()),
                           args);
  }
  bool temporary_is_empty() const { return fs::is_empty(temporary_.path()); }

 private:
  test_support::ScratchFolder folder_, temporary_;

 protected:
  const fs::path dir;
};

TEST_F(StationCli, ARunNoKeyCanAnswerReceivesAndLeavesTheFolderAsItWas) {
  struct Case {
    const char* what;
    std::optional<std::string> station;   // the station file's text; none: no file
    bool unreadable;
    const char* said;   // our one line on stderr; "" none
  };
  const Case cases[] = {
      {"no station file", std::nullopt, false, "no callsign is set: there is no station file CALLSIGN.TXT in "},
      {"no callsign set", std::string("X\r\nCOM1\r\n"), false, "no callsign is set: CALLSIGN.TXT holds none"},
      {"an empty file", std::string(""), false, "no callsign is set: CALLSIGN.TXT holds none"},
      {"a lower-case x", std::string("x\r\nNONE\r\n"), false, "no callsign is set: CALLSIGN.TXT holds none"},
      {"a character the prompt refuses", std::string("q9-zz\r\nNONE\r\n"), false,
       "no callsign is set: CALLSIGN.TXT holds 'Q9-ZZ', not 1 to 9 letters, digits or '/'"},
      {"a callsign too long", std::string("Q9ZZX/PORTABLE\r\nNONE\r\n"), false,
       "no callsign is set: CALLSIGN.TXT holds 'Q9ZZX/PORT...', not 1 to 9"},
      {"a file that cannot be read", std::string("G4TST\r\nCOM1\r\n"), true,
       "the station file CALLSIGN.TXT cannot be read: it is left as it is, and the run receives without a callsign"},
      {"a callsign set", std::string("G4TST\r\nNONE\r\n"), false, ""},
      {"a callsign set in lower case", std::string("g4tst\r\nnone\r\n"), false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(dir / "CALLSIGN.TXT");
    std::optional<test_support::UnreadableFile> unreadable;
    if (c.unreadable) {
      unreadable.emplace(dir / "CALLSIGN.TXT", *c.station);
      if (!unreadable->made()) continue;   // no file this process cannot read
    } else if (c.station) {
      binary_run::write_text(dir / "CALLSIGN.TXT", *c.station);
    }
    std::set<std::string> before = names_in(dir);
    fs::remove(dir / "picture.png");
    const Outcome o = run({"--display", "none", "--audio-in", "rec.wav", "--snapshot", "picture.png"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.field("ended_by"), "\"end-of-input\"");
    const std::vector<std::string> said = our_lines(o.err);
    if (c.said[0] == '\0') {
      EXPECT_TRUE(said.empty()) << o.err;
    } else {
      ASSERT_EQ(said.size(), 1u) << o.err;
      EXPECT_NE(said[0].find(c.said), std::string::npos) << said[0];
      if (!c.unreadable) {
        EXPECT_NE(said[0].find("(--callsign CALL sets it)"), std::string::npos) << "how to set it";
      }
    }
    // The run's own outputs appeared, nothing else; the station file is as it was.
    before.insert({"picture.png", "report.json", "stdout.txt", "stderr.txt"});
    EXPECT_EQ(names_in(dir), before);
    if (unreadable) {
      EXPECT_TRUE(unreadable->unchanged());
    } else if (c.station) {
      EXPECT_EQ(binary_run::read_text(dir / "CALLSIGN.TXT"), *c.station);
    }
    EXPECT_TRUE(temporary_is_empty()) << "the private folder was left behind";
  }
}

TEST_F(StationCli, WithDirAndNoStationTheNamedFolderIsLeftAsItWas) {
  fs::create_directory(dir / "station");
  binary_run::write_text(dir / "station" / "A.MSG", "CQ\r\n");
  const Outcome o = run({"--display", "none", "--audio-in", "rec.wav", "--dir", "station"});
  EXPECT_EQ(o.status, 0) << o.err;
  const std::vector<std::string> said = our_lines(o.err);
  ASSERT_EQ(said.size(), 1u) << o.err;
  EXPECT_NE(said[0].find("there is no station file CALLSIGN.TXT in station;"), std::string::npos) << said[0];
  EXPECT_EQ(names_in(dir / "station"), std::set<std::string>{"A.MSG"});
}

TEST_F(StationCli, CallsignSetsTheStationFileAsThePromptWould) {
  struct Case {
    const char* what;
    std::optional<std::string> before;   // the station file's text; none: no file
    const char* station_name;            // its host name
    const char* given;
    std::string after;
  };
  const Case cases[] = {
      {"a fresh folder", std::nullopt, "CALLSIGN.TXT", "q9ab/p", "Q9AB/P\r\nNONE\r\n"},
      {"the port word kept", std::string("G4TST\r\nCOM2\r\n"), "CALLSIGN.TXT", "W1AW", "W1AW\r\nCOM2\r\n"},
      {"the port word taken in upper case", std::string("X\r\ncom1\r\n"), "CALLSIGN.TXT", "w1aw", "W1AW\r\nCOM1\r\n"},
      {"a port word too long names none", std::string("X\r\nCOMPUTER\r\n"), "CALLSIGN.TXT", "W1AW",
       "W1AW\r\nNONE\r\n"},
      {"one word only", std::string("G4TST\r\n"), "CALLSIGN.TXT", "W1AW", "W1AW\r\nNONE\r\n"},
      {"the file in another case", std::string("G4TST\r\nCOM1\r\n"), "callsign.txt", "123456789",
       "123456789\r\nCOM1\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"CALLSIGN.TXT", "callsign.txt"}) fs::remove(dir / name);
    if (c.before) binary_run::write_text(dir / c.station_name, *c.before);
    const std::set<std::string> before = names_in(dir);
    const Outcome o = run({"--display", "none", "--audio-in", "rec.wav", "--callsign", c.given});
    EXPECT_EQ(o.status, 0) << o.err;
    // The callsign was set before the program started: nothing to say about it.
    EXPECT_TRUE(our_lines(o.err).empty()) << o.err;
    EXPECT_EQ(binary_run::read_text(dir / c.station_name), c.after);
    std::set<std::string> expected = before;
    expected.insert({c.station_name, "report.json", "stdout.txt", "stderr.txt"});
    EXPECT_EQ(names_in(dir), expected);
  }
}

TEST_F(StationCli, CallsignGoesThroughALinkAndIntoTheDirNamed) {
  fs::create_directory(dir / "station");
  fs::create_directory(dir / "kept");
  binary_run::write_text(dir / "kept" / "mine.txt", "G4TST\r\nCOM1\r\n");
  fs::create_symlink("../kept/mine.txt", dir / "station" / "CALLSIGN.TXT");
  const Outcome o = run({"--display", "none", "--audio-in", "rec.wav", "--dir", "station", "--callsign", "q9zzx"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(fs::is_symlink(dir / "station" / "CALLSIGN.TXT"));
  EXPECT_EQ(binary_run::read_text(dir / "kept" / "mine.txt"), "Q9ZZX\r\nCOM1\r\n");
  EXPECT_EQ(names_in(dir / "kept"), std::set<std::string>{"mine.txt"});
}

TEST_F(StationCli, ACallsignThePromptWouldRefuseIsStatusTwoAndWritesNothing) {
  binary_run::write_text(dir / "CALLSIGN.TXT", "G4TST\r\nCOM1\r\n");
  for (const char* given : {"Q9-AB", "Q9.AB", "ABCDEFGHIJ", "", "Q9 AB", "Q9\xC3\x96", "-"}) {
    SCOPED_TRACE(given);
    const Outcome o = run({"--display", "none", "--audio-in", "rec.wav", "--callsign", given});
    EXPECT_EQ(o.status, 2);
    const std::vector<std::string> said = our_lines(o.err);
    ASSERT_EQ(said.size(), 1u) << o.err;
    EXPECT_NE(said[0].find("for --callsign: expected 1 to 9 letters, digits or '/'"), std::string::npos) << said[0];
    EXPECT_EQ(binary_run::read_text(dir / "CALLSIGN.TXT"), "G4TST\r\nCOM1\r\n");
    EXPECT_EQ(o.report, "") << "the program ran";
  }
}

TEST_F(StationCli, CallsignNeverReplacesAStationFileThatCannotBeRead) {
  const test_support::UnreadableFile unreadable(dir / "CALLSIGN.TXT", "G4TST\r\nCOM1\r\n");
  if (!unreadable.made()) GTEST_SKIP() << "no file this process cannot read";
  const Outcome o = run({"--display", "none", "--audio-in", "rec.wav", "--callsign", "Q9AB"});
  EXPECT_EQ(o.status, 2);
  const std::vector<std::string> said = our_lines(o.err);
  ASSERT_EQ(said.size(), 1u) << o.err;
  EXPECT_NE(said[0].find("the station file CALLSIGN.TXT cannot be read: not replacing it"), std::string::npos);
  EXPECT_TRUE(unreadable.unchanged());
}

TEST_F(StationCli, APortWordInLowerCaseKeysItsPort) {
  binary_run::write_text(dir / "CALLSIGN.TXT", "G4TST\r\ncom1\r\n");
  binary_run::write_text(dir / "keys.txt", "0.5 key F10\n1.5 key ESC\n2.5 key ESC\n");
  const Outcome o = run({"--display", "none", "--audio-in", "none", "--keys", "keys.txt"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.report.find("\"port\": \"COM1\", \"rts\": true"), std::string::npos) << o.report;
  EXPECT_EQ(o.report.find("\"port\": \"COM2\""), std::string::npos) << o.report;
}

// ---- the station step alone: what it says at start ----

// The station step of a run with these options, in this folder; its lines on stderr.
std::vector<std::string> settle(const std::vector<std::string>& args, const fs::path& folder, bool* ok = nullptr) {
  std::vector<std::string> argv_text = {"feldhell", "--display", "none", "--dir", folder.string()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  std::string error;
  auto options = app::parse_options(static_cast<int>(argv.size()), argv.data(), error);
  EXPECT_TRUE(options) << error;
  if (!options) return {};
  app::Session session(std::move(*options));
  testing::internal::CaptureStderr();
  const bool settled = app::settle_station(session, error);
  const std::string err = testing::internal::GetCapturedStderr();
  if (ok) *ok = settled;
  if (!ok) {
    EXPECT_TRUE(settled) << error;
  }
  return our_lines(err);
}

TEST(StationStep, AComPortTheStationFileNeverKeysIsSaidAtStart) {
  struct Case {
    std::optional<std::string> station;
    std::vector<std::string> args;
    std::vector<std::string> said;   // a part of each line said, in order
  };
  const Case cases[] = {
      {std::string("G4TST\r\nNONE\r\n"), {"--com1", "/dev/ttyUSB0"},
       {"--com1 /dev/ttyUSB0 is given, but the station file keys no port: push-to-talk will not switch it (COM1 on"}},
      {std::string("G4TST\r\nCOM1\r\n"), {"--com1", "/dev/ttyUSB0"}, {}},
      {std::string("G4TST\r\ncom1\r\n"), {"--com1", "/dev/ttyUSB0"}, {}},
      {std::string("G4TST\r\nCOM2\r\n"), {"--com1", "/dev/ttyUSB0"}, {"--com1 /dev/ttyUSB0 is given, but the station file keys COM2"}},
      {std::string("G4TST\r\nCOM2\r\n"), {"--com2", "/dev/ttyUSB1"}, {}},
      {std::string("G4TST\r\nCOM1\r\n"), {"--com1", "/dev/ttyUSB0", "--com2", "/dev/ttyUSB1"},
       {"--com2 /dev/ttyUSB1 is given, but the station file keys COM1"}},
      {std::string("G4TST\r\nCOM10\r\n"), {"--com1", "/dev/ttyUSB0"}, {"keys no port"}},
      {std::string("G4TST\r\n"), {"--com2", "/dev/ttyUSB1"}, {"keys no port"}},
      // A new station file says NONE; a key script could answer the prompt.
      {std::nullopt, {"--com1", "/dev/ttyUSB0", "--keys", "k"}, {"keys no port"}},
      {std::string("G4TST\r\nCOM1\r\n"), {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args) + " " + testing::PrintToString(c.station.value_or("(none)")));
    test_support::ScratchFolder folder("feldhell_station_step");
    if (c.station) binary_run::write_text(folder.path() / "CALLSIGN.TXT", *c.station);
    const std::vector<std::string> said = settle(c.args, folder.path());
    ASSERT_EQ(said.size(), c.said.size()) << testing::PrintToString(said);
    for (size_t i = 0; i < said.size(); ++i) EXPECT_NE(said[i].find(c.said[i]), std::string::npos) << said[i];
  }
}

TEST(StationStep, AFolderTheStationFileCannotBeKeptInIsSaidWhenTheProgramWouldWriteIt) {
  // /proc takes no file from anyone, root included.
  struct Case {
    std::vector<std::string> args;
    bool said;
  };
  const Case cases[] = {
      {{"--keys", "k"}, true},   // the prompt can be answered and its callsign saved
      {{}, false},               // no key can come: a private folder, /proc is not touched
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const std::vector<std::string> said = settle(c.args, "/proc");
    bool unwritable_said = false;
    for (const std::string& line : said)
      unwritable_said |= line.find("the program's folder /proc does not let it write CALLSIGN.TXT") != std::string::npos;
    EXPECT_EQ(unwritable_said, c.said) << testing::PrintToString(said);
  }
  test_support::ScratchFolder writable("feldhell_station_step");
  EXPECT_TRUE(settle({"--keys", "k"}, writable.path()).empty()) << "a folder that can hold it";
}

TEST(StationStep, CallsignIntoAFolderThatCannotHoldItIsStatusTwo) {
  bool ok = true;
  settle({"--callsign", "Q9AB"}, "/proc", &ok);
  EXPECT_FALSE(ok);
}

// A message file whose name is no DOS name is never listed by F2: said at
// start, when keys can reach the transmit screen, with every such name.
TEST(StationStep, MessageFilesTheProgramCannotSeeAreNamedAtStart) {
  test_support::ScratchFolder folder("feldhell_station_unseen");
  binary_run::write_text(folder.path() / "CALLSIGN.TXT", "G4TST\r\nNONE\r\n");
  binary_run::write_text(folder.path() / "keys.txt", "1 key ESC\n");
  for (const char* name : {"A.MSG", "contest-exchange.msg", "LONGNAME1.MSG", "b.msg"})
    binary_run::write_text(folder.path() / name, "CQ\r\n");
  const std::vector<std::string> with_keys = settle({"--keys", (folder.path() / "keys.txt").string()}, folder.path());
  ASSERT_EQ(with_keys.size(), 1u);
  EXPECT_NE(with_keys[0].find("2 message files"), std::string::npos) << with_keys[0];
  EXPECT_NE(with_keys[0].find("LONGNAME1.MSG, contest-exchange.msg"), std::string::npos) << with_keys[0];
  EXPECT_EQ(with_keys[0].find("A.MSG"), std::string::npos) << "a DOS name is seen";
  // Without keys the transmit screen cannot open: nothing to say.
  EXPECT_TRUE(settle({}, folder.path()).empty());
}

}  // namespace
