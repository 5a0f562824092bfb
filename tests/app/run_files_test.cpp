// The check of a run's files at start: an output is refused when it is, by any
// spelling or link, an input, one of the program's own files (also one not made
// yet), another output, or a later hour's file of the tape.
#include "app/run_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "binary_run.h"
#include "scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using app::NamedFile;

// A folder with a recording, a key script, the program's station and message
// files and links to them, made the current folder for the test.
class RunFilesCheck : public ::testing::Test {
 protected:
  // The current folder is noted in previous before the body changes it, so the destructor can go
  // back. The tests' relative names depend on that change.
  RunFilesCheck() : folder("feldhell_run_files"), dir(folder.path()), previous(fs::current_path()) {
    // Each file holds its own name as its content. t-3.png is there for the last test, as an input
    // that bears the name of a tape's third hour.
    for (const char* name : {"in.wav", "k.keys", "CALLSIGN.TXT", "A.MSG", "t-3.png"})
      binary_run::write_text(dir / name, name);
    // sub serves for spellings such as sub/../in.wav and as a program folder without a station
    // file; fresh is a program folder whose station file does not exist yet.
    fs::create_directory(dir / "sub");
    fs::create_directory(dir / "fresh");
    // A relative link target is resolved from the link's own folder, so in.wav here means the one
    // in dir.
    fs::create_symlink("in.wav", dir / "soft.wav");
    // A hard link has no target to follow: resolving the path still gives hard.wav, and only the
    // identity of the file on disk shows that it is the recording.
    fs::create_hard_link(dir / "in.wav", dir / "hard.wav");
    fs::create_symlink("CALLSIGN.TXT", dir / "station.link");
    fs::create_symlink("in.wav", dir / "out-2.png");
    // made.png is never created, so this link leads to a name without a file. It must still count
    // as the same output as made.png, since writing through it would create that file.
    fs::create_symlink("made.png", dir / "dangling.png");
    fs::current_path(dir);
  }
  // The destructor's body runs before the members are destroyed, so the process has left the
  // scratch folder by the time folder goes.
  ~RunFilesCheck() override { fs::current_path(previous); }

  // The declaration order matters: dir is initialised from folder, and members are built in the
  // order they are declared.
  test_support::ScratchFolder folder;
  fs::path dir;
  fs::path previous;
};

TEST_F(RunFilesCheck, AnOutputMayBeNoneOfTheFilesTheRunReadsOrKeeps) {
  const std::vector<NamedFile> inputs = {{"in.wav", "audio input"}, {"k.keys", "key script"}};
  struct Case {
    const char* what;
    std::vector<NamedFile> outputs;
    std::string program_folder;
    const char* refusal;   // nullptr: accepted
  };
  const std::string abs_o = (fs::current_path() / "o.wav").string();
  // A refusal is a fragment of the message. The true after a name marks the tape, whose later
  // hours go to files of their own: t.png is followed by t-2.png, t-3.png and so on, so t-1.png
  // and t-02.png are free for other outputs. The program's names match in any case, but
  // longername.msg, with 10 letters before the dot, is no message file. /dev/null may be given
  // twice, though it is one file.
  const Case cases[] = {
      {"nothing written", {}, ".", nullptr},
      {"new files of their own", {{"r.json", "report"}, {"sub/o.wav", "audio output"}, {"t.png", "tape", true}}, ".",
       nullptr},
      {"the recording", {{"in.wav", "report"}}, ".", "the report in.wav is the audio input in.wav: refusing"},
      {"the recording by another spelling", {{"sub/../in.wav", "snapshot"}}, ".", "is the audio input in.wav"},
      {"a symbolic link to the recording", {{"soft.wav", "audio output"}}, ".", "is the audio input in.wav"},
      {"a hard link to the recording", {{"hard.wav", "audio output"}}, ".", "is the audio input in.wav"},
      {"the key script", {{"./k.keys", "timing log"}}, ".", "is the key script k.keys"},
      {"the station file", {{"CALLSIGN.TXT", "report"}}, ".", "is the program's station file"},
      {"the station file through a link", {{"station.link", "report"}}, ".", "is the program's station file"},
      {"the station file in another case", {{"callsign.txt", "tape"}}, ".",
       "the tape callsign.txt would be taken by the program for its station file CALLSIGN.TXT"},
      {"a station file not made yet", {{"fresh/CALLSIGN.TXT", "report"}}, "fresh",
       "would be taken by the program for its station file CALLSIGN.TXT"},
      {"a message file", {{"A.MSG", "tape"}}, ".", "the tape A.MSG is the program's message file"},
      {"a message file not made yet", {{"new.msg", "snapshot"}}, ".",
       "would be taken by the program for its message file NEW.MSG"},
      {"a name too long for a message file", {{"longername.msg", "snapshot"}}, ".", nullptr},
      {"the station file of a folder the program does not use", {{"CALLSIGN.TXT", "report"}}, "sub", nullptr},
      {"two outputs, one name", {{"o.wav", "audio output"}, {"o.wav", "report"}}, ".",
       "the report and the audio output are both o.wav"},
      {"two outputs, ./", {{"o.wav", "audio output"}, {"./o.wav", "report"}}, ".",
       "the report ./o.wav and the audio output o.wav are the same file"},
      {"two outputs, absolute", {{"o.wav", "audio output"}, {abs_o, "snapshot"}}, ".", "are the same file"},
      {"two outputs, sub/..", {{"sub/../o.wav", "audio output"}, {"o.wav", "tape", true}}, ".", "are the same file"},
      {"two outputs, a link not pointing anywhere yet", {{"dangling.png", "snapshot"}, {"made.png", "report"}}, ".",
       "are the same file"},
      {"a later hour of the tape", {{"t.png", "tape", true}, {"t-2.png", "snapshot"}}, ".",
       "the snapshot t-2.png is a later hour's file of the tape t.png"},
      {"a much later hour of the tape", {{"t-12.png", "report"}, {"t.png", "tape", true}}, ".",
       "the report t-12.png is a later hour's file of the tape t.png"},
      {"not an hour's name", {{"t.png", "tape", true}, {"t-1.png", "snapshot"}, {"t-02.png", "report"}}, ".", nullptr},
      {"a later hour that is a link to the recording", {{"out.png", "tape", true}}, ".",
       "the audio input in.wav is a later hour's file of the tape out.png"},
      {"a device twice", {{"/dev/null", "report"}, {"/dev/null", "audio output"}}, ".", nullptr},
      {"a missing folder", {{"no-such-folder/r.json", "report"}}, ".", "there is no folder no-such-folder"},
  };
  for (const Case& c : cases) {
    // The fields are the outputs, the inputs and the program's folder, in that order. The error
    // string is new for every row, so no message is carried over from the row before.
    app::RunFiles files{c.outputs, inputs, {c.program_folder}};
    std::string error;
    const bool ok = app::check_run_files(files, error);
    if (c.refusal == nullptr) {
      EXPECT_TRUE(ok) << c.what << ": " << error;
    } else {
      EXPECT_FALSE(ok) << c.what;
      // The message is printed with the row's name, and EXPECT lets the remaining rows run, so one
      // pass shows every row that is wrong.
      EXPECT_NE(error.find(c.refusal), std::string::npos) << c.what << ": " << error;
      EXPECT_EQ(error.find('\n'), std::string::npos) << c.what << ": " << error;
    }
  }
}

// An input that is a later hour's file of the tape, not only the tape's own name.
TEST_F(RunFilesCheck, AKeptFileAmongTheTapesLaterHoursIsRefused) {
  // t.png does not exist and is not an input, so comparing the names as given finds no clash; only
  // the tape's third hour meets the recording. Unlike the out.png row above, no link is involved.
  app::RunFiles files{{{"t.png", "tape", true}}, {{"t-3.png", "audio input"}}, {"."}};
  std::string error;
  EXPECT_FALSE(app::check_run_files(files, error));
  EXPECT_NE(error.find("the audio input t-3.png is a later hour's file of the tape t.png"), std::string::npos)
      << error;
}

}  // namespace
