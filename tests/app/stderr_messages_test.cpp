// What a run writes on stderr besides its own one-line messages: the progress
// line of a long decode (on a terminal only, never with --quiet) and the sound
// and decoding libraries' own messages (only with --verbose).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "binary_run.h"
#include "pty_run.h"

namespace {

namespace fs = std::filesystem;
using binary_run::shell_quote;

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

size_t line_count(const std::string& s) {
  size_t n = count_of(s, "\n");
  return !s.empty() && s.back() != '\n' ? n + 1 : n;
}

class StderrMessages : public ::testing::Test {
 protected:
  StderrMessages() : work("feldhell_stderr"), dir(work.path) {}

  void make_wav(const std::string& name, double seconds) {
    const std::string cmd = "sox -n -r 8000 -c 1 -b 16 " + shell_quote((dir / name).string()) + " synth " +
                            std::to_string(seconds) + " sine 850 vol 0.3 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }

  // The binary on a terminal, in the work folder.
  pty_run::Outcome on_terminal(const std::vector<std::string>& args) {
    std::string cmd = "cd " + shell_quote(dir.string()) + " && " + shell_quote(FELDHELL_BINARY);
    for (const std::string& a : args) cmd += " " + shell_quote(a);
    return pty_run::run(cmd);
  }

  binary_run::WorkDir work;
  fs::path dir;
};

TEST_F(StderrMessages, ALongDecodeOnATerminalShowsOneProgressLineAndErasesIt) {
  make_wav("long.wav", 150);
  const pty_run::Outcome o = on_terminal({"--display", "none", "--audio-in", "long.wav"});
  ASSERT_EQ(o.status, 0) << o.output;
  const size_t shown = count_of(o.output, "x real time");
  ASSERT_GE(shown, 1u) << "no progress line:\n" << o.output;
  EXPECT_NE(o.output.find("of 2:30"), std::string::npos) << o.output;
  EXPECT_NE(o.output.find("%"), std::string::npos) << o.output;
  // Every showing rewrites the same line: no line break among them, and the
  // last thing on the terminal is the line erased.
  EXPECT_EQ(count_of(o.output, "\n"), 0u) << o.output;
  EXPECT_EQ(count_of(o.output, "\r"), shown + 1) << o.output;
  const std::string erase = "\r\033[K";
  ASSERT_GE(o.output.size(), erase.size());
  EXPECT_EQ(o.output.substr(o.output.size() - erase.size()), erase) << o.output;
}

TEST_F(StderrMessages, NoProgressLineOnAPipeWithQuietOrWithoutARecording) {
  make_wav("long.wav", 150);
  // stderr on a file (binary_run sends it to one), and stdout too.
  const binary_run::Outcome piped = binary_run::run(dir, "", {"--display", "none", "--audio-in", "long.wav"});
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.err, "");
  EXPECT_EQ(piped.out, "");

  struct Case {
    const char* what;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"--quiet", {"--display", "none", "--audio-in", "long.wav", "--quiet"}},
      {"no recording", {"--display", "none", "--audio-in", "none", "--stop-at", "30"}},
      {"stderr on a pipe, stdout on the terminal",
       {"--display", "none", "--audio-in", "long.wav", "2>&1", "|", "cat"}},
  };
  for (const Case& c : cases) {
    std::string cmd = "cd " + shell_quote(dir.string()) + " && " + shell_quote(FELDHELL_BINARY);
    for (const std::string& a : c.args) cmd += " " + (a == "2>&1" || a == "|" || a == "cat" ? a : shell_quote(a));
    const pty_run::Outcome o = pty_run::run(cmd);
    EXPECT_EQ(o.status, 0) << c.what << ": " << o.output;
    EXPECT_EQ(o.output.find("real time"), std::string::npos) << c.what << ": " << o.output;
    EXPECT_EQ(o.output.find('\r'), std::string::npos) << c.what << ": " << o.output;
  }
}

TEST_F(StderrMessages, TheSoundLibrariesOwnMessagesOnlyWithVerbose) {
  // An ALSA configuration that defines no device: opening "default" fails,
  // and the library explains why on stderr, on any machine.
  binary_run::write_text(dir / "empty_alsa.conf", "");
  // (Under LeakSanitizer, its count of the libraries' suppressed leaks would be stderr's too.)
  const std::string env = "env -u DISPLAY -u WAYLAND_DISPLAY LSAN_OPTIONS=print_suppressions=0 ALSA_CONFIG_PATH=" +
                          shell_quote((dir / "empty_alsa.conf").string()) + " SDL_AUDIODRIVER=";
  struct Case {
    const char* driver;
    std::vector<std::string> args;
    const char* our_line;
  };
  const Case cases[] = {
      {"alsa", {"--display", "none", "--audio-in", "default"}, "feldhell: cannot open the capture device 'default': "},
      {"alsa", {"--display", "none", "--audio-in", "none", "--audio-out", "default"},
       "feldhell: cannot open the audio output device default: "},
      // sndio reaches ALSA through a back-end of its own, which prints its own line too.
      {"sndio", {"--display", "none", "--audio-in", "default"}, "feldhell: cannot open the capture device 'default': "},
  };
  for (const Case& c : cases) {
    std::vector<std::string> verbose_args = c.args;
    verbose_args.push_back("--verbose");
    const binary_run::Outcome verbose = binary_run::run(dir, env + c.driver, verbose_args, false);
    if (verbose.err.find("not available") != std::string::npos) {
      std::cout << "[ skipped  ] SDL has no " << c.driver << " driver here\n";
      continue;
    }
    // The fixture makes the libraries speak...
    EXPECT_EQ(verbose.status, 2) << c.driver;
    EXPECT_GT(line_count(verbose.err), 1u) << c.driver << ": " << verbose.err;
    EXPECT_NE(verbose.err.find(c.our_line), std::string::npos) << c.driver << ": " << verbose.err;
    // ...and without --verbose only our own line is left.
    const binary_run::Outcome quiet = binary_run::run(dir, env + c.driver, c.args, false);
    EXPECT_EQ(quiet.status, 2) << c.driver;
    EXPECT_EQ(line_count(quiet.err), 1u) << c.driver << ": " << quiet.err;
    EXPECT_EQ(quiet.err.rfind(c.our_line, 0), 0u) << c.driver << ": " << quiet.err;
  }
}

// Bytes that the audio library takes for MPEG audio and its decoder finds
// damaged in every frame (an input of the audio-file fuzzer): the decoder
// writes a line on stderr for each fault, over a thousand for these.
const std::string damaged_mpeg(
    "\xff\xfc\x02\x04\x00\x00\x7a\xff\xfc\x02\x00\x57\xff\xfc\xff\xfc"
    "\x02\x04\x80\x00\x7a\xff\x67\xfc\x02\x00\x57\xff\xfc\xff\xfc\x02"
    "\x04\x04\x00\x00\x7a\xff\xfc\x02\x00\x7a\xff\xfc\x02\x00\xff\xfc"
    "\xff\xfc\x02\x04\x00\x00\x7a\xff\xfc\xfc\x02\x04\x00\x00\x7a\xff"
    "\xfc\x02\x00\x57\xff\xfc\xff\xfc\x02\x04\x80\x00\x7a\xff\x67\xfc"
    "\x02\x00\x57\xff\xfc\xff\xfc\x02\x04\x04\x00\x00\x7a\xff\xfc\x02"
    "\x00\x7a\xff\xfc\x02\x00\xff\xfc\xff\xfc\x02\x04\x00\x00\x7a\xff"
    "\xfc\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xfc\x02\x04\x00\x00"
    "\x7a\xff\xfc\x02\x00\x57\xff\xfc\xff\xfc\x02\x04\x00\x00\x7a\xff"
    "\xfc\x02\x00\x57\xff\xfc\xff\xfc\x02\x04\x04\x00\x00\x7a\xff\xfc"
    "\x02\x00\x7a\xff\x57\xff\xfc\xff\xfc\x02\x04\x00\x00\x7a\xff\xfc"
    "\x02\x00\x57\xff\xfc\xff\xfc\x02\x04\x04\x00\x00\x7a\xff\xff\xff"
    "\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff"
    "\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\x02\x00"
    "\x57\xff\xfc\xff\xfc\x02\x04\x04\x00\x00\x7a\xff\xfc\x02\x04\x04"
    "\x00\x00\x7a\xff\xfc\x02\x00\x57",
    248);

TEST_F(StderrMessages, ADamagedMpegFileDecodesWithoutTheDecodersLinesUnlessVerbose) {
  binary_run::write_text(dir / "damaged.mp3", damaged_mpeg);
  const std::vector<std::string> args = {"--display", "none", "--audio-in", "damaged.mp3"};
  const binary_run::Outcome quiet = binary_run::run(dir, "", args, false);
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.err, "");
  std::vector<std::string> verbose_args = args;
  verbose_args.push_back("--verbose");
  const binary_run::Outcome verbose = binary_run::run(dir, "", verbose_args, false);
  EXPECT_EQ(verbose.status, 0) << verbose.err;
  EXPECT_GT(count_of(verbose.err, "libmpg123"), 100u) << "the decoder no longer complains: pick other bytes";
}

TEST_F(StderrMessages, VerboseAndQuietTogetherAreRefused) {
  const binary_run::Outcome o = binary_run::run(dir, "", {"--display", "none", "--verbose", "--quiet"}, false);
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "feldhell: --verbose and --quiet cannot be given together\n");
}

}  // namespace
