// Standard output of a run without a window, through the executable: into a
// file, each line the program leaves on its text screen once and no redraws;
// on a terminal, the same lines, a prompt never running into the next line of
// stderr; into a pipe whose reader has gone, nothing lost but that output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "binary_run.h"
#include "pty_run.h"

namespace {

namespace fs = std::filesystem;
using binary_run::shell_quote;

constexpr const char* prompt = "         Input Call Sign (figs, Lets or '/')     :";

// F10, a line typed and sent, Escape back to reception once it is out, Escape.
constexpr const char* transmit_script = "1 key F10\n+0.5 type CQ CQ DE G4TST\n+8 key ESC\n+1 key ESC\n";

// The transmit screen's menu as it stands (no message files in the folder).
const std::string transmit_menu =
    "                   F E L D H E L L   T R A N S M I S S I O N\n"
    "\n"
    "<ESC> to return to Reception\n"
    "F2 followed by .MSG no. to send Text File\n"
    "F3 to set output level to TX\n"
    "F5 to send CW ID\n"
    "F6 to clear TX Buffer\n"
    "\n"
    "<backspace> to correct errors (but be quick!)\n"
    "Master Gain = -10dB\n"
    "\n"
    " There are No .MSG files available\n"
    "\n"
    ":\n";

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class StandardOutput : public ::testing::Test {
 protected:
  StandardOutput() : work("feldhell_stdout"), dir(work.path) {}
  std::string command(const std::vector<std::string>& args) const {
    std::string cmd = "cd " + shell_quote(dir.string()) + " && " + shell_quote(FELDHELL_BINARY);
    for (const std::string& a : args) cmd += " " + shell_quote(a);
    return cmd;
  }
  binary_run::WorkDir work;
  fs::path dir;
};

TEST_F(StandardOutput, IntoAFileEachLineOnceAndNoRedraws) {
  struct Case {
    const char* what;
    bool station_file;
    const char* script;
    int status;
    std::string out;
  };
  const Case cases[] = {
      {"a line typed and sent on the transmit screen", true, transmit_script, 0, transmit_menu},
      {"the callsign prompt answered", false, "0.5 type g4tst\n+0.5 key ENTER\n+1 key ESC\n", 0,
       std::string(prompt) + "g4tst\n"},
      {"the callsign asked again after a bad one", false,
       "0.5 type g4!\n+0.5 key ENTER\n+0.5 type g4tx\n+0.1 key BACKSPACE\n+0.1 type st\n+0.3 key ENTER\n+1 key ESC\n", 0,
       std::string(prompt) + "g4!\n" + prompt + "g4tst\n"},
      {"the callsign prompt waited at when the keys run out", false, "0.5 type G4\n", 3,
       std::string(prompt) + "G4\n"},
  };
  for (const Case& c : cases) {
    if (!c.station_file) fs::remove(dir / "CALLSIGN.TXT");
    binary_run::write_text(dir / "keys.txt", c.script);
    const binary_run::Outcome o =
        binary_run::run(dir, "", {"--display", "none", "--audio-in", "none", "--keys", "keys.txt"});
    EXPECT_EQ(o.status, c.status) << c.what << ": " << o.err;
    EXPECT_EQ(o.out, c.out) << c.what;
  }
}

TEST_F(StandardOutput, OnATerminalThePromptEndsItsLineBeforeTheNextMessage) {
  fs::remove(dir / "CALLSIGN.TXT");
  binary_run::write_text(dir / "keys.txt", "0.5 type G4\n");
  const pty_run::Outcome o = pty_run::run(command({"--display", "none", "--audio-in", "none", "--keys", "keys.txt"}));
  EXPECT_EQ(o.status, 3) << o.output;
  EXPECT_EQ(o.output, std::string(prompt) + "G4\r\nfeldhell: the program is waiting for a key, and no key input is left\r\n");
}

TEST_F(StandardOutput, OnATerminalTheTransmitScreenReadsAsItStands) {
  binary_run::write_text(dir / "keys.txt", transmit_script);
  const pty_run::Outcome o = pty_run::run(command({"--display", "none", "--audio-in", "none", "--keys", "keys.txt"}));
  EXPECT_EQ(o.status, 0) << o.output;
  std::string want;
  for (char ch : transmit_menu) want += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  EXPECT_EQ(o.output, want);
  EXPECT_EQ(count_of(o.output, "CQ"), 0u) << "the text waiting to be sent is a redraw";
}

// While a recording decodes, stderr's progress line is on the same terminal:
// each line of the screen starts a line of its own, the progress line erased
// before it (and shown again below it).
TEST_F(StandardOutput, OnATerminalTheLinesGoAboveTheProgressLine) {
  const std::string sox = "sox -n -r 8000 -c 1 -b 16 " + shell_quote((dir / "rec.wav").string()) +
                          " synth 30 sine 850 vol 0.3 2>/dev/null";
  ASSERT_EQ(std::system(sox.c_str()), 0);
  binary_run::write_text(dir / "keys.txt", "5 key F10\n+1 key ESC\n");
  const pty_run::Outcome o = pty_run::run(command({"--display", "none", "--audio-in", "rec.wav", "--keys", "keys.txt"}));
  EXPECT_EQ(o.status, 0) << o.output;
  const size_t title = o.output.find("                   F E L D H E L L");
  ASSERT_NE(title, std::string::npos) << o.output;
  ASSERT_NE(o.output.rfind("x real time", title), std::string::npos) << "no progress line before it:\n" << o.output;
  ASSERT_GE(title, 4u);
  EXPECT_EQ(o.output.substr(title - 4, 4), "\r\033[K") << "the title runs on from the progress line:\n" << o.output;
  EXPECT_NE(o.output.find("x real time", title), std::string::npos) << "the progress is not shown again";
}

// The reader gone before the first write: every write to the pipe fails.
// The shell and feldhell start with SIGPIPE at its default, as from a terminal.
int run_into_closed_pipe(const std::string& cmd, bool stderr_too) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  ::close(fds[0]);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    ::dup2(fds[1], STDOUT_FILENO);
    if (stderr_too) ::dup2(fds[1], STDERR_FILENO);
    ::close(fds[1]);
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, STDIN_FILENO);
    ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  int raw = 0;
  while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
  }
  return raw;
}

TEST_F(StandardOutput, AClosedPipeEndsNothingAndLosesNoOutput) {
  binary_run::write_text(dir / "keys.txt", transmit_script);
  for (bool stderr_too : {false, true}) {
    SCOPED_TRACE(stderr_too ? "stdout and stderr closed" : "stdout closed");
    for (const char* name : {"r.json", "t.png", "tx.wav"}) fs::remove(dir / name);
    const int raw = run_into_closed_pipe(
        command({"--display", "none", "--audio-in", "none", "--keys", "keys.txt", "--report", "r.json",
                           "--tape", "t.png", "--audio-out", "tx.wav"}),
        stderr_too);
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 0) << "141: ended by SIGPIPE";

    const std::string report = binary_run::read_text(dir / "r.json");
    EXPECT_NE(report.find("\"ended_by\": \"program\""), std::string::npos) << report;
    EXPECT_EQ(binary_run::read_text(dir / "t.png").substr(0, 4), "\x89PNG");
    // The WAV whole: its header counts every sample in the file, and ten seconds of them.
    const std::string wav = binary_run::read_text(dir / "tx.wav");
    ASSERT_GT(wav.size(), 80u);
    const auto u32 = [&wav](size_t at) {
      return uint32_t{uint8_t(wav[at])} | uint32_t{uint8_t(wav[at + 1])} << 8 | uint32_t{uint8_t(wav[at + 2])} << 16 |
             uint32_t{uint8_t(wav[at + 3])} << 24;
    };
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(u32(4), wav.size() - 8);
    EXPECT_EQ(u32(76), wav.size() - 80);
    EXPECT_GT(wav.size(), 10u * 48000 * 2);
    for (const auto& entry : fs::directory_iterator(dir))
      EXPECT_NE(entry.path().extension(), ".part") << "left behind: " << entry.path();
  }
}

}  // namespace
