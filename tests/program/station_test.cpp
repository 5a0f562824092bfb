// The station file and the callsign entry: the start-up step that reads or
// creates CALLSIGN.TXT and asks for the callsign while none is set.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/settings.h"
#include "machine/pc.h"
#include "machine/frontends/key_script.h"
#include "machine/services/console.h"
#include "scratch_dir.h"
#include "unreadable_file.h"
#include "shell/program.h"
#include "shell/station.h"

namespace {

using namespace std::string_literals;

using test_support::ScratchDir;

namespace fs = std::filesystem;

const std::string prompt = "         Input Call Sign (figs, Lets or '/')     :";
const std::string cannot_open = "Cannot open file CALLSIGN.TXT";
const std::string press_key = "Press any key to return   :";

struct StationRun {
  machine::Pc::RunResult result;
  std::vector<std::string> screens;   // the text screen at each snapshot
  std::string final_screen;           // and at the end
  std::string callsign, txmech;
  int16_t comp = -1;
};

// The station step on a machine whose DOS directory is `directory`, with the
// keys of the script; the screen is taken at each "snapshot" line.
StationRun run_station(const fs::path& directory, const std::string& script) {
  StationRun run;
  machine::PcConfig config;
  config.dos_directory = directory.string();
  machine::Pc m(config);
  std::string error;
  auto events = machine::parse_key_script(script, "keys", error);
  EXPECT_TRUE(events.has_value()) << error;
  if (!events) return run;
  auto keys = std::make_unique<machine::KeyScript>(*events);
  keys->set_snapshot_handler([&](const std::string&) { run.screens.push_back(m.console().screen_text()); });
  m.add_key_source(std::move(keys));
  run.result = m.run([] {
    program_load();
    setupcs();
    return 0;
  });
  run.final_screen = m.console().screen_text();
  run.callsign = callsign;
  run.txmech = txmech;
  run.comp = comp;
  return run;
}

// The screen rows that hold anything, top to bottom.
std::vector<std::string> rows(const std::string& screen) {
  std::vector<std::string> out;
  size_t from = 0;
  for (size_t nl = screen.find('\n'); nl != std::string::npos; from = nl + 1, nl = screen.find('\n', from))
    if (nl > from) out.push_back(screen.substr(from, nl - from));
  return out;
}

std::string row(const std::string& screen, int n) {
  size_t from = 0;
  for (int r = 1; r < n; ++r) from = screen.find('\n', from) + 1;
  return screen.substr(from, screen.find('\n', from) - from);
}

TEST(Station, FirstStartCreatesTheFileAndAsks) {
  ScratchDir dir("feldhell_station");
  const StationRun run = run_station(dir.path, "0.5 snapshot a\n1 type q9ab/p\n+0.1 key ENTER\n");
  EXPECT_EQ(run.result.ended_by, machine::EndReason::program) << run.result.message;
  ASSERT_EQ(run.screens.size(), 1u);
  // The prompt alone, at column 10 of row 20.
  EXPECT_EQ(rows(run.screens[0]), std::vector<std::string>{prompt});
  EXPECT_EQ(row(run.screens[0], 20), prompt);
  EXPECT_EQ(dir.read("CALLSIGN.TXT"), "Q9AB/P\r\nNONE\r\n");
  EXPECT_EQ(run.callsign, "Q9AB/P");
  EXPECT_EQ(run.txmech, "NONE");
  EXPECT_EQ(run.comp, 99);
}

TEST(Station, TheFileIsCreatedWithTheStartValuesBeforeThePrompt) {
  ScratchDir dir("feldhell_station");
  // No key comes: the run ends waiting at the prompt, with the new file written.
  const StationRun run = run_station(dir.path, "0.5 snapshot a\n");
  EXPECT_EQ(run.result.ended_by, machine::EndReason::no_key_input);
  EXPECT_EQ(dir.read("CALLSIGN.TXT"), "X\r\nNONE\r\n");
  ASSERT_EQ(run.screens.size(), 1u);
  EXPECT_EQ(row(run.screens[0], 20), prompt);
  EXPECT_EQ(run.comp, 99);
}

TEST(Station, EntriesAreUpperCasedOrRefusedWithoutAMessage) {
  struct Case {
    const char* keys;   // one word typed and Enter, or several such lines
    const char* stored;
    int refusals;
  };
  const Case cases[] = {
      {"type q9ab/p", "Q9AB/P", 0},
      {"type G4TST", "G4TST", 0},
      {"type 123456789", "123456789", 0},       // nine characters fit
      {"type Q9-AB", "Q9AB", 1},                // a hyphen
      {"type Q9.AB", "Q9AB", 1},                // a dot
      {"type Q9:AB", "Q9AB", 1},                // a colon
      {"type ABCDEFGHIJ", "Q9AB", 1},           // ten characters are too many
      {"type ABCDEFGHIJKLMNOP", "Q9AB", 1},
      {"type Q9\n+0.1 key 0x00E9", "Q9AB", 1},  // a code of 128 and above
      {"type !\n+0.1 key ENTER\n+0.5 type x-", "Q9AB", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    ScratchDir dir("feldhell_station");
    dir.write("CALLSIGN.TXT", "X\r\nNONE\r\n");
    std::string script = std::string("1 ") + c.keys + "\n+0.1 key ENTER\n";
    // After the refusals: the prompt alone again, then a good entry.
    if (c.refusals > 0) script += "+0.5 snapshot refused\n+0.5 type Q9AB\n+0.1 key ENTER\n";
    const StationRun run = run_station(dir.path, script);
    EXPECT_EQ(run.result.ended_by, machine::EndReason::program) << run.result.message;
    EXPECT_EQ(run.callsign, c.stored);
    EXPECT_EQ(dir.read("CALLSIGN.TXT"), std::string(c.stored) + "\r\nNONE\r\n");
    if (c.refusals > 0) {
      ASSERT_EQ(run.screens.size(), 1u);
      EXPECT_EQ(rows(run.screens[0]), std::vector<std::string>{prompt}) << "the screen was not cleared, or a message";
    }
  }
}

TEST(Station, XIsAcceptedAndTheNextStartAsksAgain) {
  ScratchDir dir("feldhell_station");
  const StationRun first = run_station(dir.path, "1 type x\n+0.1 key ENTER\n");
  EXPECT_EQ(first.result.ended_by, machine::EndReason::program);
  EXPECT_EQ(first.callsign, "X");
  EXPECT_EQ(dir.read("CALLSIGN.TXT"), "X\r\nNONE\r\n");
  const StationRun second = run_station(dir.path, "0.5 snapshot a\n1 type g4tst\n+0.1 key ENTER\n");
  EXPECT_EQ(second.result.ended_by, machine::EndReason::program);
  ASSERT_EQ(second.screens.size(), 1u);
  EXPECT_EQ(row(second.screens[0], 20), prompt);
  EXPECT_EQ(dir.read("CALLSIGN.TXT"), "G4TST\r\nNONE\r\n");
}

TEST(Station, AFileWithACallsignStartsWithoutAPrompt) {
  struct Case {
    std::string file;
    const char* callsign;
    const char* txmech;
    int16_t comp;
  };
  const Case cases[] = {
      {"G4TST\r\nCOM1\r\n", "G4TST", "COM1", 0},
      {"G4TST\r\nCOM2\r\n", "G4TST", "COM2", 1},
      {"G4TST\r\ncom2\r\n", "G4TST", "COM2", 1},    // the port word in any case
      {"G4TST\r\nCom1\r\n", "G4TST", "COM1", 0},
      {"g4tst\r\nnone\r\n", "G4TST", "NONE", 99},   // the callsign upper-cased, as the prompt takes it
      {"w1aw\r\nCOM1\r\n", "W1AW", "COM1", 0},
      {"q9ab/p\r\nCOM1\r\n", "Q9AB/P", "COM1", 0},
      {"123456789\r\nCOM1\r\n", "123456789", "COM1", 0},   // nine characters fit
      {"G4TST\r\nNONE\r\n", "G4TST", "NONE", 99},
      {"G4TST COM2", "G4TST", "COM2", 1},            // both words on one line, no line end
      {"G4TST\nCOM1\n", "G4TST", "COM1", 0},         // host line ends
      {"  G4TST  \r\n\r\n  COM2 trailing words\r\n", "G4TST", "COM2", 1},
      {"G4TST\r\n", "G4TST", "NONE", 99},            // one word: the port word keeps its start value
      // A port word too long for the setting names no port: cut, it could name one.
      {"G4TST\r\nCOMPUTER\r\n", "G4TST", "NONE", 99},
      {"G4TST\r\nCOM10\r\n", "G4TST", "NONE", 99},
      {"G4TST\r\nCOM2X\r\n", "G4TST", "NONE", 99},
      {"G4TST\x1A\r\nCOM1\r\n", "G4TST", "NONE", 99},   // Ctrl-Z ends the file
      // NUL bytes are left out: a NUL before the callsign does not make it empty.
      {"\0\r\nG4TST\r\nCOM2\r\n"s, "G4TST", "COM2", 1},
      {"G4\0TST\r\nCO\0M1\r\n"s, "G4TST", "COM1", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.file));
    ScratchDir dir("feldhell_station");
    dir.write("CALLSIGN.TXT", c.file);
    // No key is given: a prompt or a message waiting for one would end the run otherwise.
    const StationRun run = run_station(dir.path, "");
    EXPECT_EQ(run.result.ended_by, machine::EndReason::program) << run.result.message;
    EXPECT_EQ(run.callsign, c.callsign);
    EXPECT_EQ(run.txmech, c.txmech);
    EXPECT_EQ(run.comp, c.comp);
    // Nothing was shown and the file is as it was.
    EXPECT_TRUE(rows(run.final_screen).empty()) << run.final_screen;
    EXPECT_EQ(dir.read("CALLSIGN.TXT"), c.file);
  }
}

TEST(Station, ACallsignInTheFileThatThePromptWouldRefuseIsAskedForAgain) {
  struct Case {
    std::string file;
    const char* kept_port;   // the port word written back with the new callsign
  };
  const Case cases[] = {
      {"q9-ab\r\nCOM1\r\n", "COM1"},                 // a character the prompt refuses
      {"Q9ZZX/PORTABLE\r\nCOM2\r\n", "COM2"},        // too long: never cut without a word
      {"ABCDEFGHIJ\r\nNONE\r\n", "NONE"},            // ten characters
      {"ABCDEFGHIJKLMNOPQRST\r\ncom2\r\n", "COM2"},  // the rest of a long word is no second word
      {"Q9\xE9\r\nCOM1\r\n", "COM1"},                 // a code of 128 and above
      {"x\r\nCOM1\r\n", "COM1"},                     // "x" is "X": no callsign
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.file));
    ScratchDir dir("feldhell_station");
    dir.write("CALLSIGN.TXT", c.file);
    const StationRun run = run_station(dir.path, "0.5 snapshot asked\n1 type g4tst\n+0.1 key ENTER\n");
    EXPECT_EQ(run.result.ended_by, machine::EndReason::program) << run.result.message;
    ASSERT_EQ(run.screens.size(), 1u);
    EXPECT_EQ(rows(run.screens[0]), std::vector<std::string>{prompt});
    EXPECT_EQ(run.callsign, "G4TST");
    EXPECT_EQ(run.txmech, std::string(c.kept_port));
    EXPECT_EQ(dir.read("CALLSIGN.TXT"), "G4TST\r\n" + std::string(c.kept_port) + "\r\n");
  }
}

TEST(Station, AFileThatIsThereButCannotBeReadIsNeverReplaced) {
  ScratchDir dir("feldhell_station");
  const test_support::UnreadableFile unreadable(dir.path / "CALLSIGN.TXT", "G4TST\r\nCOM1\r\n");
  if (!unreadable.made()) GTEST_SKIP() << "no file this process cannot read";
  const StationRun run = run_station(dir.path,
                                     "0.5 snapshot messages\n1 key SPACE\n+0.5 type q9ab\n+0.1 key ENTER\n"
                                     "+0.5 snapshot refused\n+0.5 key SPACE\n");
  EXPECT_EQ(run.result.ended_by, machine::EndReason::program) << run.result.message;
  ASSERT_EQ(run.screens.size(), 2u);
  EXPECT_EQ(rows(run.screens[0]), (std::vector<std::string>{cannot_open, press_key}));
  EXPECT_EQ(row(run.screens[1], 20), prompt + "q9ab");
  EXPECT_EQ(row(run.screens[1], 21), "CALLSIGN.TXT cannot be read, so it is not replaced");
  EXPECT_EQ(row(run.screens[1], 22), press_key);
  // The run goes on with the entry; the file is as it was.
  EXPECT_EQ(run.callsign, "Q9AB");
  EXPECT_EQ(run.comp, 99);
  EXPECT_TRUE(unreadable.unchanged());
}

TEST(Station, TheFileIsFoundInAnyCase) {
  ScratchDir dir("feldhell_station");
  dir.write("callsign.txt", "X\r\nCOM2\r\n");
  const StationRun run = run_station(dir.path, "1 type g4tst\n+0.1 key ENTER\n");
  EXPECT_EQ(run.result.ended_by, machine::EndReason::program);
  EXPECT_EQ(run.comp, 1);
  // Rewritten in place, not beside it.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"callsign.txt"});
  EXPECT_EQ(dir.read("callsign.txt"), "G4TST\r\nCOM2\r\n");
}

TEST(Station, AnEmptyFileLeadsToThePrompt) {
  ScratchDir dir("feldhell_station");
  dir.write("CALLSIGN.TXT", "");
  const StationRun run = run_station(dir.path, "0.5 snapshot a\n1 type q9ab\n+0.1 key ENTER\n");
  EXPECT_EQ(run.result.ended_by, machine::EndReason::program);
  ASSERT_EQ(run.screens.size(), 1u);
  EXPECT_EQ(rows(run.screens[0]), std::vector<std::string>{prompt});
  EXPECT_EQ(run.callsign, "Q9AB");
  EXPECT_EQ(run.comp, 99);
  EXPECT_EQ(dir.read("CALLSIGN.TXT"), "Q9AB\r\nNONE\r\n");
}

// A directory the program cannot write to: a read-only folder, or, when the
// tests run with the rights to write there anyway, one that cannot hold files.
fs::path unwritable(const ScratchDir& dir) {
  fs::permissions(dir.path, fs::perms::owner_read | fs::perms::owner_exec);
  const fs::path probe = dir.path / "probe";
  if (FILE* f = std::fopen(probe.c_str(), "w")) {
    std::fclose(f);
    fs::remove(probe);
    return "/proc";
  }
  return dir.path;
}

TEST(Station, AnUnwritableDirectoryGivesTheMessagesThePromptAndTheMessagesAgain) {
  ScratchDir dir("feldhell_station");
  const fs::path where = unwritable(dir);
  // The first key is an arrow key: its second code must not reach the callsign.
  const StationRun run = run_station(where,
                                     "0.5 snapshot messages\n1 key RIGHT\n+0.5 snapshot prompt\n"
                                     "+0.5 type q9ab\n+0.1 key ENTER\n+0.5 snapshot again\n+0.5 key SPACE\n");
  EXPECT_EQ(run.result.ended_by, machine::EndReason::program) << run.result.message;
  ASSERT_EQ(run.screens.size(), 3u);
  EXPECT_EQ(rows(run.screens[0]), (std::vector<std::string>{cannot_open, press_key}));
  EXPECT_EQ(rows(run.screens[1]), std::vector<std::string>{prompt});
  EXPECT_EQ(row(run.screens[2], 20), prompt + "q9ab");
  EXPECT_EQ(row(run.screens[2], 21), cannot_open);
  EXPECT_EQ(row(run.screens[2], 22), press_key);
  // The run goes on with the entry in memory; NONE keys no port.
  EXPECT_EQ(run.callsign, "Q9AB");
  EXPECT_EQ(run.txmech, "NONE");
  EXPECT_EQ(run.comp, 99);
  EXPECT_FALSE(fs::exists(where / "CALLSIGN.TXT"));
}

TEST(Station, PortWords) {
  struct Case {
    const char* word;
    int16_t port;
  };
  const Case cases[] = {{"COM1", 0}, {"COM2", 1}, {"com1", 0}, {"Com2", 1}, {"COM3", 99},
                        {"NONE", 99}, {"", 99},   {"COM", 99}, {"COM10", 99}, {"COM1X", 99}};
  for (const Case& c : cases) EXPECT_EQ(portword(c.word), c.port) << c.word;
}

}  // namespace
