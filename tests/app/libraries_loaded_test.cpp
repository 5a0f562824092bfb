// Which of the large libraries a run loads: each is opened when first
// needed, so that a short run starts in a few milliseconds. The dynamic
// loader says which it initialises (LD_DEBUG=libs).
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "binary_run.h"
#include "reading_corpus.h"

namespace {

// The tone keyed on and off, at rate_hz.
std::vector<float> keyed_tone(double rate_hz, double seconds) {
  std::vector<float> x(static_cast<size_t>(rate_hz * seconds));
  for (size_t n = 0; n < x.size(); ++n)
    x[n] = (n / 40) % 2 ? static_cast<float>(0.4 * std::sin(2 * M_PI * 850.0 * static_cast<double>(n) / rate_hz)) : 0.0f;
  return x;
}

TEST(LibrariesLoaded, OnlyThoseTheRunNeeds) {
  binary_run::WorkDir work("feldhell_libraries");
  std::string error;
  ASSERT_TRUE(reading_corpus::write_wav((work.path / "usual.wav").string(), keyed_tone(8000, 1), 8000, error)) << error;
  // Not a whole multiple of a rate the card's filter takes as it is: resampled.
  ASSERT_TRUE(reading_corpus::write_wav((work.path / "odd.wav").string(), keyed_tone(13001, 1), 13001, error)) << error;
  const std::vector<std::string> decode = {"--display", "none", "--speed", "fast", "--audio-in"};
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool resampler, synthesizer;
  };
  const Case cases[] = {
      {"the version", {"--version"}, false, false},
      {"a recording at 8 kHz with a snapshot", {"usual.wav", "--snapshot", "usual.png"}, false, false},
      {"a recording at 13001 Hz", {"odd.wav"}, true, false},
      // The chip's output (49716 Hz) into a WAV at 48 kHz.
      {"an output to a WAV", {"none", "--audio-out", "out.wav", "--stop-at", "1"}, true, true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    if (args[0] != "--version") args.insert(args.begin(), decode.begin(), decode.end());
    const binary_run::Outcome o = binary_run::run(work.path, "LD_DEBUG=libs", args, false);
    EXPECT_EQ(o.status, 0) << c.what << ": " << o.err;
    // A line "calling init: /lib/.../libX.so.N" for each library initialised.
    auto loaded = [&](const char* library) {
      std::istringstream lines(o.err);
      for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find("calling init: ");
        if (at != std::string::npos && line.find(std::string("/") + library, at) != std::string::npos) return true;
      }
      return false;
    };
    ASSERT_TRUE(loaded("libc.so")) << c.what << ": the loader's account is missing";
    EXPECT_EQ(loaded("libsoxr"), c.resampler) << c.what;
    EXPECT_EQ(loaded("libgomp"), c.resampler) << c.what;
    EXPECT_EQ(loaded("libadplug"), c.synthesizer) << c.what;
    EXPECT_FALSE(loaded("libSDL2")) << c.what;
    EXPECT_FALSE(loaded("libsndfile")) << c.what;
  }
}

// A copy of the binary whose name for one library is spoilt stands in for an
// install that lacks it: the run that needs the library ends with one line and
// status 2, as for a device that cannot be opened, and leaves no output behind.
TEST(LibrariesLoaded, OneMissingFromTheInstallEndsTheRunThatNeedsItWithOneLine) {
  binary_run::WorkDir work("feldhell_missing_library");
  std::string error;
  ASSERT_TRUE(reading_corpus::write_wav((work.path / "odd.wav").string(), keyed_tone(13001, 1), 13001, error)) << error;
  struct Case {
    const char* library;  // as the binary names it, the last letter spoilt
    std::vector<std::string> args;
    bool output_written;  // an input that fails ends as a broken recording does
  };
  const Case cases[] = {
      {"libadplug", {"--audio-in", "none", "--audio-out", "out.wav", "--stop-at", "1"}, false},
      {"libsoxr", {"--audio-in", "odd.wav", "--snapshot", "out.png"}, true},
  };
  for (const Case& c : cases) {
    std::string binary = binary_run::read_text(FELDHELL_BINARY);
    const std::string name = c.library;
    std::string spoilt = name;
    spoilt.back() = 'X';
    size_t found = 0;
    for (size_t at = binary.find(name); at != std::string::npos; at = binary.find(name, at + 1), ++found)
      binary.replace(at, name.size(), spoilt);
    ASSERT_GT(found, 0u) << c.library;
    const binary_run::fs::path copy = work.path / "feldhell-copy";
    binary_run::write_text(copy, binary);
    binary_run::fs::permissions(copy, binary_run::fs::perms::owner_all);
    std::string cmd = "cd " + binary_run::shell_quote(work.path.string()) + " && ./feldhell-copy --display none --speed fast";
    for (const std::string& a : c.args) cmd += " " + binary_run::shell_quote(a);
    cmd += " >stdout.txt 2>stderr.txt </dev/null";
    const int raw = std::system(cmd.c_str());
    const std::string err = binary_run::read_text(work.path / "stderr.txt");
    ASSERT_TRUE(WIFEXITED(raw)) << c.library << ": " << err;
    EXPECT_EQ(WEXITSTATUS(raw), 2) << c.library << ": " << err;
    const size_t said = err.find("cannot load ");
    ASSERT_NE(said, std::string::npos) << c.library << ": " << err;
    EXPECT_EQ(said, err.rfind("cannot load ")) << c.library << ": said once: " << err;
    EXPECT_NE(err.find(spoilt, said), std::string::npos) << c.library << ": " << err;
    EXPECT_EQ(binary_run::fs::exists(work.path / c.args[3]), c.output_written) << c.library;
    for (const auto& entry : binary_run::fs::directory_iterator(work.path))
      EXPECT_EQ(entry.path().string().find(".part"), std::string::npos) << c.library << ": " << entry.path();
  }
}

}  // namespace
