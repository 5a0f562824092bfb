// The feldhell executable end to end, in fast mode in a temporary directory:
// exit statuses, the report, console messages and errors on standard error.
#include <gtest/gtest.h>

#include "binary_run.h"
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using binary_run::read_text;
using binary_run::shell_quote;
using binary_run::write_text;

size_t line_count(const std::string& s) {
  size_t n = 0;
  for (char c : s)
    if (c == '\n') ++n;
  if (!s.empty() && s.back() != '\n') ++n;
  return n;
}

using RunOutcome = binary_run::Outcome;

// A temporary working directory with a station file, so that start-up never
// stops to ask for a callsign.
class CliTest : public ::testing::Test {
 protected:
  CliTest() : work("feldhell_cli"), dir(work.path) {}

  // Writes a WAV of an 850 Hz tone through sox's own generator.
  void make_wav(const std::string& name, double seconds) {
    const std::string cmd = "sox -n -r 8000 -c 1 -b 16 " + shell_quote((dir / name).string()) + " synth " +
                            std::to_string(seconds) + " sine 850 vol 0.3 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }

  RunOutcome run(const std::vector<std::string>& args, bool with_report = true) {
    return binary_run::run(dir, "", args, with_report);
  }

  binary_run::WorkDir work;
  fs::path dir;
};

const std::vector<std::string> fast = {"--speed", "fast", "--display", "none"};

std::vector<std::string> with(std::vector<std::string> extra) {
  std::vector<std::string> all = fast;
  all.insert(all.end(), extra.begin(), extra.end());
  return all;
}

TEST_F(CliTest, EscapeEndsWithStatusZeroAndTheTimerGivenBack) {
  make_wav("in.wav", 5);
  write_text(dir / "k.keys", "# leave after two seconds\n2 key ESC\n");
  const RunOutcome r = run(with({"--audio-in", "in.wav", "--keys", "k.keys"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.field("exit_status"), "0");
  EXPECT_EQ(r.field("ended_by"), "\"program\"");
  EXPECT_EQ(r.field("int8_vector"), "\"bios\"");
  EXPECT_EQ(r.field("pit_counter0_divisor"), "65536");
  EXPECT_EQ(r.field("dsp_base"), "\"0x220\"");
  // About two seconds of capture at 2450 a second before the Escape.
  const double t = r.number("machine_time_s");
  EXPECT_GE(t, 2.0);
  EXPECT_LT(t, 2.2);
  EXPECT_NEAR(r.number("dsp_samples"), 2450 * 2.0, 2450 * 0.1);
  EXPECT_EQ(r.err, "");
}

TEST_F(CliTest, CardAtAnotherBaseIsFound) {
  write_text(dir / "k.keys", "0.5 key ESC\n");
  make_wav("in.wav", 2);
  for (const char* base : {"0x240", "0x280"}) {
    SCOPED_TRACE(base);
    const RunOutcome r = run(with({"--audio-in", "in.wav", "--keys", "k.keys", "--sb-base", base}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.field("dsp_base"), std::string("\"") + base + "\"");
    EXPECT_GT(r.number("dsp_samples"), 1000);
  }
}

TEST_F(CliTest, NoCardPrintsBothMessagesWaitsForItsKeyAndExitsOne) {
  write_text(dir / "k.keys", "1.5 key a\n");
  const RunOutcome r = run(with({"--audio-in", "none", "--sb-base", "none", "--keys", "k.keys"}));
  EXPECT_EQ(r.status, 1) << r.err;
  const size_t first = r.out.find("Sound Blaster not detected\n");
  const size_t second = r.out.find("Hit any key to exit");
  ASSERT_NE(first, std::string::npos) << r.out;
  ASSERT_NE(second, std::string::npos) << r.out;
  EXPECT_LT(first, second);
  EXPECT_EQ(r.field("dsp_samples"), "0");
  EXPECT_EQ(r.field("ended_by"), "\"program\"");
  EXPECT_GE(r.number("machine_time_s"), 1.5) << "it did not wait for the key";
  EXPECT_EQ(r.field("int8_vector"), "\"bios\"");
  EXPECT_EQ(r.field("pit_counter0_divisor"), "65536");
}

TEST_F(CliTest, NoCardAndNoKeysEndsForWantOfKeyInput) {
  const RunOutcome r = run(with({"--audio-in", "none", "--sb-base", "none"}));
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.field("ended_by"), "\"no-key-input\"");
  EXPECT_EQ(r.field("exit_status"), "3");
  EXPECT_EQ(line_count(r.err), 1u) << r.err;
  EXPECT_NE(r.out.find("Hit any key to exit"), std::string::npos);
}

TEST_F(CliTest, TooLittleMemoryEndsWithStatusOneBeforeTheCardIsTouched) {
  make_wav("in.wav", 2);
  const RunOutcome r = run(with({"--audio-in", "in.wav", "--memory", "30000"}));
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.out.find("Not enough memory to allocate buffer"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Sound Blaster"), std::string::npos);
  EXPECT_EQ(r.field("dsp_samples"), "0");
  EXPECT_EQ(r.field("int8_vector"), "\"bios\"");
  EXPECT_EQ(r.field("pit_counter0_divisor"), "65536");
}

TEST_F(CliTest, AFileAndNoKeysEndsByItselfAtTheEndOfTheAudio) {
  make_wav("in.wav", 3);
  const RunOutcome r = run(with({"--audio-in", "in.wav"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.field("ended_by"), "\"end-of-input\"");
  const double t = r.number("machine_time_s");
  EXPECT_GE(t, 3.0);
  EXPECT_LT(t, 3.5);
  EXPECT_NEAR(r.number("dsp_samples"), 2450 * t, 2450 * 0.05);
  EXPECT_EQ(r.err, "");
}

TEST_F(CliTest, StopAtEndsTheRunAtThatMachineTime) {
  make_wav("in.wav", 5);
  const RunOutcome r = run(with({"--audio-in", "in.wav", "--stop-at", "1.5"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.field("ended_by"), "\"stop-at\"");
  EXPECT_NEAR(r.number("machine_time_s"), 1.5, 1e-5);
  EXPECT_NEAR(r.number("dsp_samples"), 2450 * 1.5, 2450 * 0.05);
}

TEST_F(CliTest, BadOptionsAndFilesGiveStatusTwoAndOneLine) {
  write_text(dir / "bad.keys", "1 key ESC\n# fine so far\n2 key NOSUCHKEY\n");
  write_text(dir / "back.keys", "3 key ESC\n2 key ESC\n");
  write_text(dir / "junk.wav", "this is not a sound file, only some text that pretends to be one\n");
  write_text(dir / "empty.wav", "");
  fs::create_directory(dir / "folder.wav");
  fs::create_directory(dir / "folder.keys");
  write_text(dir / "ok.keys", "1 key ESC\n");
  struct Case {
    std::vector<std::string> args;
    const char* mentions;
  };
  const Case cases[] = {
      {{"--speed", "slow"}, "--speed"},
      {{"--frobnicate"}, "--frobnicate"},
      {{"--sb-base", "0x2A0"}, "--sb-base"},
      {{"--memory", "lots"}, "--memory"},
      {{"--keys"}, "--keys"},
      {{"--audio-in", "missing.wav", "--keys", "ok.keys"}, "missing.wav"},
      {{"--audio-in", "junk.wav", "--keys", "ok.keys"}, "junk.wav"},
      {{"--audio-in", "empty.wav", "--keys", "ok.keys"}, "empty.wav"},
      {{"--audio-in", "folder.wav", "--keys", "ok.keys"}, "folder.wav"},
      {{"--audio-in", "none", "--keys", "missing.keys"}, "missing.keys"},
      {{"--audio-in", "none", "--keys", "folder.keys"}, "folder.keys"},
      {{"--audio-in", "none", "--keys", "bad.keys"}, "bad.keys:3:"},
      {{"--audio-in", "none", "--keys", "back.keys"}, "back.keys:2:"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    const RunOutcome r = run(with(c.args), false);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(line_count(r.err), 1u) << r.err;
    EXPECT_NE(r.err.find(c.mentions), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << "the program started";
  }
}

}  // namespace
