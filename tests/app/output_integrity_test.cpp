// Nothing lost, nothing reported wrongly: outputs that cannot be written give
// a nonzero status and a message, an output that is an input is refused before
// anything is touched, and bad file names are refused at the start.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "binary_run.h"

namespace {

namespace fs = std::filesystem;
using binary_run::Outcome;

// Runs the built program in a scratch folder and judges it from outside, by exit status, messages
// and the files left behind. The fixture's constructor puts a recording and a key script there,
// and run adds the options that let it go fast and without a window. The tests then name outputs
// that cannot be written, that coincide with inputs, with the program's own files or with each
// other, and expect status 2 with the folder's contents kept. The last test covers the good path,
// where an existing report is replaced.
class OutputIntegrity : public ::testing::Test {
 protected:
  // work is declared before dir, and members are initialised in that order, so dir can be copied
  // from work.path. The sox command makes two seconds of an 850 Hz tone at 8000 samples a second,
  // 16000 mono samples, so sox has to be installed.
  OutputIntegrity() : work("feldhell_integrity"), dir(work.path) {
    const std::string cmd = "sox -n -r 8000 -c 1 -b 16 " + binary_run::shell_quote((dir / "in.wav").string()) +
                            " synth 2 sine 850 vol 0.3 2>/dev/null";
    // A constructor cannot use ASSERT, which returns from the function. If sox fails, the failure
    // is recorded here but the test body still runs, without a usable in.wav.
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    binary_run::write_text(dir / "k.keys", "0.5 key F3\n1 key ESC\n");
  }
  Outcome run(std::vector<std::string> args) {
    // The fixed options come first, so a test can override one by passing it again: the last
    // --speed given wins.
    std::vector<std::string> all = {"--speed", "fast", "--display", "none"};
    all.insert(all.end(), args.begin(), args.end());
    return binary_run::run(dir, "", all, false);
  }
  binary_run::WorkDir work;
  fs::path dir;
};

TEST_F(OutputIntegrity, AReportOrSnapshotThatCannotBeWrittenIsAFailure) {
  struct Case {
    std::vector<std::string> args;
    const char* mentions;
  };
  // /dev/full opens normally but fails each write with a full-disk error, so those rows reach
  // failures that appear only when data is written or flushed. The other two fail earlier, on a
  // missing folder and on a name that is a directory.
  const Case cases[] = {
      {{"--report", "/dev/full"}, "/dev/full"},
      {{"--snapshot", "/dev/full"}, "/dev/full"},
      {{"--report", "no-such-folder/r.json"}, "no-such-folder"},
      {{"--snapshot", "."}, "directory"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--audio-in", "in.wav", "--keys", "k.keys"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome o = run(args);
    // Every row needs at least two arguments, because the file name at index 1 labels the failure.
    EXPECT_EQ(o.status, 2) << c.args[1];
    EXPECT_NE(o.err.find(c.mentions), std::string::npos) << o.err;
  }
}

TEST_F(OutputIntegrity, AKeyScriptSnapshotThatCannotBeWrittenEndsWithStatusTwo) {
  // The snapshot fails at 0.5, yet the script goes on to ESC at 1; the failure has to survive
  // until the exit status.
  binary_run::write_text(dir / "snap.keys", "0.5 snapshot no-such-folder/a.png\n1 key ESC\n");
  const Outcome o = run({"--audio-in", "in.wav", "--keys", "snap.keys"});
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("no-such-folder/a.png"), std::string::npos) << o.err;
}

TEST_F(OutputIntegrity, AnOutputThatIsAnInputIsRefusedAndTheInputKept) {
  // The hard link is the same file under an unrelated name, which comparing paths cannot reveal,
  // and the symbolic link has to be followed. Its target is relative to the folder holding the
  // link.
  fs::create_hard_link(dir / "in.wav", dir / "hard.wav");
  fs::create_symlink("in.wav", dir / "soft.wav");
  const std::string before = binary_run::file_hash(dir / "in.wav");
  struct Case {
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {{"--audio-out", "in.wav"}},
      {{"--audio-out", "hard.wav"}},
      {{"--audio-out", "soft.wav"}},
      {{"--report", "in.wav"}},
      {{"--snapshot", "./in.wav"}},
      {{"--report", "k.keys"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--audio-in", "in.wav", "--keys", "k.keys"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome o = run(args);
    EXPECT_EQ(o.status, 2) << c.args[0] << " " << c.args[1];
    EXPECT_NE(o.err.find("refusing"), std::string::npos) << o.err;
    // Checked after every row, so a damaged recording is blamed on the option that did it and not
    // on a later one.
    EXPECT_EQ(binary_run::file_hash(dir / "in.wav"), before) << c.args[1];
  }
  EXPECT_EQ(binary_run::read_text(dir / "k.keys"), "0.5 key F3\n1 key ESC\n");
}

// Every output option and a key script's snapshot lines, against the program's
// station and message files, the inputs and each other: refused at start with
// one line and status 2, and not one file of the folder touched or added.
TEST_F(OutputIntegrity, NoOutputMayBeAFileTheRunReadsOrKeepsOrAnotherOutput) {
  // A.MSG exists but the test never creates B.MSG, which is refused as well: a name the program
  // would take for its own is enough. The lower-case rows show that letter case makes no
  // difference.
  binary_run::write_text(dir / "A.MSG", "CQ CQ DE G4TST\n");
  fs::create_directory(dir / "sub");
  const std::string abs_o = (dir / "o.wav").string();
  struct Case {
    std::vector<std::string> args;
    std::string script;   // the key script's text, when the case has one
    const char* refusal;
  };
  // The pairs of outputs spell one path differently, as ./o.wav, as an absolute path or through
  // sub/.., which is why sub must exist. The last row names two different files, but t-2.png is
  // one that the tape t.png would go on to write.
  const Case cases[] = {
      {{"--report", "CALLSIGN.TXT"}, "", "the report CALLSIGN.TXT is the program's station file"},
      {{"--snapshot", "callsign.txt"}, "", "would be taken by the program for its station file CALLSIGN.TXT"},
      {{"--tape", "A.MSG"}, "", "the tape A.MSG is the program's message file"},
      {{"--audio-out", "./a.msg"}, "", "would be taken by the program for its message file A.MSG"},
      {{"--timing-log", "B.MSG"}, "", "would be taken by the program for its message file B.MSG"},
      {{"--dir", "sub", "--report", "sub/CALLSIGN.TXT"}, "", "its station file CALLSIGN.TXT in"},
      {{}, "0.5 snapshot in.wav\n", "the key script's snapshot in.wav is the audio input in.wav"},
      {{}, "0.5 snapshot ./s.keys\n", "the key script's snapshot ./s.keys is the key script s.keys"},
      {{}, "0.5 snapshot CALLSIGN.TXT\n", "is the program's station file"},
      {{"--snapshot", "shot.png"}, "0.5 snapshot sub/../shot.png\n", "are the same file"},
      {{"--audio-out", "o.wav", "--report", "./o.wav"}, "", "the audio output o.wav and the report ./o.wav are the same file"},
      {{"--audio-out", "o.wav", "--snapshot", abs_o}, "", "are the same file"},
      {{"--audio-out", "o.wav", "--tape", "sub/../o.wav"}, "", "are the same file"},
      {{"--tape", "t.png", "--report", "t-2.png"}, "", "the report t-2.png is a later hour's file of the tape t.png"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--audio-in", "in.wav", "--keys", c.script.empty() ? "k.keys" : "s.keys"};
    // Written before the hashes are taken, so the new script is not mistaken for a change made by
    // the run.
    if (!c.script.empty()) binary_run::write_text(dir / "s.keys", c.script + "1 key ESC\n");
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::map<std::string, std::string> before;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
      before[entry.path().string()] = binary_run::file_hash(entry.path());
    const Outcome o = run(args);
    // Rows without a script must have arguments, since back() on an empty vector is undefined; the
    // rows with empty arguments all carry a script.
    const std::string what = c.script.empty() ? c.args.back() : c.script;
    EXPECT_EQ(o.status, 2) << what;
    EXPECT_NE(o.err.find(c.refusal), std::string::npos) << what << ": " << o.err;
    // Exactly one newline means one complete line, with no second message after it.
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << what << ": " << o.err;
    EXPECT_EQ(o.out, "") << what;
    std::map<std::string, std::string> after;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
      if (entry.path().filename() != "stdout.txt" && entry.path().filename() != "stderr.txt")
        after[entry.path().string()] = binary_run::file_hash(entry.path());
    // These two are left out of both maps because their contents vary between runs. Erasing a key
    // that is absent does nothing, so the first row needs no special case.
    before.erase((dir / "stdout.txt").string());
    before.erase((dir / "stderr.txt").string());
    // Comparing whole maps catches added, removed and altered files at once.
    EXPECT_EQ(after, before) << what << ": a file was touched or added";
  }
}

TEST_F(OutputIntegrity, TheSameFileNamedForTwoOutputsIsRefused) {
  // out.x does not exist yet, so the clash has to be found without a file on disk to compare, and
  // the check below shows that neither output was started.
  const Outcome o = run({"--audio-in", "in.wav", "--report", "out.x", "--snapshot", "out.x"});
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("both"), std::string::npos) << o.err;
  EXPECT_FALSE(fs::exists(dir / "out.x"));
}

TEST_F(OutputIntegrity, EmptyFileNamesAreRefused) {
  for (const char* option : {"--keys", "--report", "--snapshot"}) {
    const Outcome o = run({"--audio-in", "in.wav", option, ""});
    EXPECT_EQ(o.status, 2) << option;
    EXPECT_NE(o.err.find(option), std::string::npos) << o.err;
  }
}

TEST_F(OutputIntegrity, HelpThatCannotBeWrittenIsAFailure) {
  // Run through the shell directly, because standard output itself must be the full device. Error
  // output is discarded, leaving the status as the only evidence.
  const std::string cmd = binary_run::shell_quote(FELDHELL_BINARY) + " --help >/dev/full 2>/dev/null";
  const int raw = std::system(cmd.c_str());
  // system returns a wait status, and WEXITSTATUS has meaning only after WIFEXITED holds.
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 2);
}

TEST_F(OutputIntegrity, AReportReplacesTheOldOneWhole) {
  binary_run::write_text(dir / "r.json", "an old report that is longer than nothing at all");
  const Outcome o = run({"--audio-in", "in.wav", "--keys", "k.keys", "--report", "r.json"});
  EXPECT_EQ(o.status, 0) << o.err;
  const std::string report = binary_run::read_text(dir / "r.json");
  // rfind with position 0 can match only at the start, so this asks whether the report begins with
  // a brace and a newline. Together with the next check it rules out appending to the old text.
  EXPECT_EQ(report.rfind("{\n", 0), 0u) << report;
  EXPECT_EQ(report.find("old report"), std::string::npos);
  for (const auto& entry : fs::directory_iterator(dir))
    EXPECT_NE(entry.path().filename().string().rfind(".r.json", 0), 0u) << "a temporary file was left behind";
}

}  // namespace
