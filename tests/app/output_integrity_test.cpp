// Nothing lost, nothing reported wrongly: outputs that cannot be written give
// a nonzero status and a message, an output that is an input is refused before
// anything is touched, and bad file names are refused at the start.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "binary_run.h"

namespace {

namespace fs = std::filesystem;
using binary_run::Outcome;

class OutputIntegrity : public ::testing::Test {
 protected:
  OutputIntegrity() : work("feldhell_integrity"), dir(work.path) {
    const std::string cmd = "sox -n -r 8000 -c 1 -b 16 " + binary_run::shell_quote((dir / "in.wav").string()) +
                            " synth 2 sine 850 vol 0.3 2>/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    binary_run::write_text(dir / "k.keys", "0.5 key F3\n1 key ESC\n");
  }
  Outcome run(std::vector<std::string> args) {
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
    EXPECT_EQ(o.status, 2) << c.args[1];
    EXPECT_NE(o.err.find(c.mentions), std::string::npos) << o.err;
  }
}

TEST_F(OutputIntegrity, AKeyScriptSnapshotThatCannotBeWrittenEndsWithStatusTwo) {
  binary_run::write_text(dir / "snap.keys", "0.5 snapshot no-such-folder/a.png\n1 key ESC\n");
  const Outcome o = run({"--audio-in", "in.wav", "--keys", "snap.keys"});
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("no-such-folder/a.png"), std::string::npos) << o.err;
}

TEST_F(OutputIntegrity, AnOutputThatIsAnInputIsRefusedAndTheInputKept) {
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
    EXPECT_EQ(binary_run::file_hash(dir / "in.wav"), before) << c.args[1];
  }
  EXPECT_EQ(binary_run::read_text(dir / "k.keys"), "0.5 key F3\n1 key ESC\n");
}

TEST_F(OutputIntegrity, TheSameFileNamedForTwoOutputsIsRefused) {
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
  const std::string cmd = binary_run::shell_quote(FELDHELL_BINARY) + " --help >/dev/full 2>/dev/null";
  const int raw = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 2);
}

TEST_F(OutputIntegrity, AReportReplacesTheOldOneWhole) {
  binary_run::write_text(dir / "r.json", "an old report that is longer than nothing at all");
  const Outcome o = run({"--audio-in", "in.wav", "--keys", "k.keys", "--report", "r.json"});
  EXPECT_EQ(o.status, 0) << o.err;
  const std::string report = binary_run::read_text(dir / "r.json");
  EXPECT_EQ(report.rfind("{\n", 0), 0u) << report;
  EXPECT_EQ(report.find("old report"), std::string::npos);
  for (const auto& entry : fs::directory_iterator(dir))
    EXPECT_NE(entry.path().filename().string().rfind(".r.json", 0), 0u) << "a temporary file was left behind";
}

}  // namespace
