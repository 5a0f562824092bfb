// Bad input through the executable: a recording that breaks part-way ends the
// run as an input error, non-finite samples are silence and counted, and key
// scripts are refused at their limits with a short message.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "binary_run.h"

namespace {

namespace fs = std::filesystem;
using binary_run::Outcome;

class BadInput : public ::testing::Test {
 protected:
  BadInput() : work("feldhell_bad_input"), dir(work.path) {}
  Outcome run(std::vector<std::string> args) {
    std::vector<std::string> all = {"--speed", "fast", "--display", "none"};
    all.insert(all.end(), args.begin(), args.end());
    return binary_run::run(dir, "", all);
  }
  void write_audio(const std::string& name, int format, const std::vector<float>& samples) {
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = format;
    SNDFILE* f = sf_open((dir / name).c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    sf_writef_float(f, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(f);
  }
  static std::vector<float> tone(double seconds) {
    std::vector<float> x(static_cast<size_t>(seconds * 8000));
    for (size_t n = 0; n < x.size(); ++n) x[n] = static_cast<float>(0.3 * std::sin(2 * M_PI * 850.0 * n / 8000.0));
    return x;
  }
  binary_run::WorkDir work;
  fs::path dir;
};

TEST_F(BadInput, ARecordingThatBreaksPartWayIsAnInputErrorNotTheEnd) {
  write_audio("whole.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, tone(60));
  const std::string bytes = binary_run::read_text(dir / "whole.flac");
  binary_run::write_text(dir / "cut.flac", bytes.substr(0, bytes.size() / 3));
  const Outcome cut = run({"--audio-in", "cut.flac"});
  EXPECT_EQ(cut.status, 2) << cut.err;
  EXPECT_EQ(cut.field("ended_by"), "\"input-error\"");
  EXPECT_NE(cut.err.find("cut.flac"), std::string::npos) << cut.err;
  EXPECT_EQ(std::count(cut.err.begin(), cut.err.end(), '\n'), 1) << "one line: " << cut.err;
  // What came before the break was received.
  EXPECT_GT(cut.number("machine_time_s"), 15.0);
  EXPECT_LT(cut.number("machine_time_s"), 25.0);

  const Outcome whole = run({"--audio-in", "whole.flac"});
  EXPECT_EQ(whole.status, 0) << whole.err;
  EXPECT_EQ(whole.field("ended_by"), "\"end-of-input\"");
}

TEST_F(BadInput, NonFiniteSamplesAreSilenceAndCounted) {
  std::vector<float> x = tone(3);
  const float specials[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()};
  size_t planted = 0;
  for (size_t n = 4000; n < x.size(); n += 997, ++planted) x[n] = specials[planted % 3];
  write_audio("odd.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, x);
  const Outcome o = run({"--audio-in", "odd.wav"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.number("non_finite_samples"), static_cast<double>(planted));
  write_audio("fine.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, tone(3));
  const Outcome fine = run({"--audio-in", "fine.wav"});
  EXPECT_EQ(fine.number("non_finite_samples"), 0.0);
}

TEST_F(BadInput, KeyScriptsAreRefusedAtTheirLimitsWithAShortMessage) {
  binary_run::write_text(dir / "unknown.keys", "1 key " + std::string(100000, 'Q') + "\n");
  binary_run::write_text(dir / "far.keys", "9999999 key ESC\n+0.5 key ESC\n+0.6 key ESC\n");
  struct Case {
    const char* script;
    const char* mentions;
  };
  const Case cases[] = {
      {"/dev/zero", "/dev/zero:1:"},
      {"unknown.keys", "unknown.keys:1:"},
      {"far.keys", "far.keys:"},
  };
  for (const Case& c : cases) {
    const Outcome o = run({"--audio-in", "none", "--keys", c.script});
    EXPECT_EQ(o.status, 2) << c.script;
    EXPECT_NE(o.err.find(c.mentions), std::string::npos) << o.err;
    EXPECT_LT(o.err.size(), 300u) << "a short message: " << o.err.substr(0, 300);
  }
}

}  // namespace
