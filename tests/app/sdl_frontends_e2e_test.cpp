// The executable with its SDL front-ends: choosing the display, the window's
// keyboard, listing devices and a live capture device, end to end. SDL's
// offscreen video driver and its disk audio driver stand in for a screen and
// a sound card, so nothing here needs a display or a sound server.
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

using Outcome = binary_run::Outcome;

class SdlFrontendsE2e : public ::testing::Test {
 protected:
  SdlFrontendsE2e() : work("feldhell_sdl_e2e"), dir(work.path) {}

  // env: assignments for the environment (no display unless one is given).
  Outcome run(const std::string& env, const std::vector<std::string>& args) {
    return binary_run::run(dir, "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u SDL_AUDIODRIVER " + env, args);
  }

  binary_run::WorkDir work;
  fs::path dir;
};

TEST_F(SdlFrontendsE2e, WithoutADisplayTheRunIsHeadlessUnlessTheWindowIsAskedFor) {
  struct Case {
    const char* what;
    std::string env;
    std::vector<std::string> args;
    int status;
    std::string message;   // in stderr; "" for nothing on stderr at all
  };
  const Case cases[] = {
      {"no display, no --display", "", {"--audio-in", "none"}, 0, ""},
      {"an X display that cannot be reached", "DISPLAY=:97", {"--audio-in", "none"}, 0,
       "cannot be reached (DISPLAY=:97); running without one"},
      {"--display window without a display", "", {"--display", "window", "--audio-in", "none"}, 2, "cannot open a window"},
  };
  for (const Case& c : cases) {
    const Outcome o = run(c.env, c.args);
    EXPECT_EQ(o.status, c.status) << c.what << ": " << o.err;
    if (c.message.empty()) {
      EXPECT_EQ(o.err, "") << c.what;
    } else {
      EXPECT_NE(o.err.find(c.message), std::string::npos) << c.what << ": " << o.err;
      // One line of ours (libraries may say things of their own).
      size_t ours = 0;
      for (size_t at = o.err.find("feldhell: "); at != std::string::npos; at = o.err.find("feldhell: ", at + 1)) ++ours;
      EXPECT_EQ(ours, 1u) << c.what << ": " << o.err;
    }
    if (c.status == 0) {
      EXPECT_EQ(o.field("ended_by"), "\"end-of-input\"") << c.what << ": headless, the run ends by itself";
    } else {
      EXPECT_EQ(o.report, "") << c.what << ": the machine must not have run";
    }
  }
}

TEST_F(SdlFrontendsE2e, WithTheWindowNoWaitForAKeyEndsTheRun) {
  // Without a window the run ends when no key can come any more, unless
  // --stop-at names the end; with one the operator may always press a key,
  // so only --stop-at ends it.
  struct Case {
    const char* env;
    const char* display;
    const char* stop_at;   // "" for none
    const char* ended_by;
  };
  const Case cases[] = {
      {"", "none", "", "\"end-of-input\""},
      {"", "none", "2", "\"stop-at\""},
      {"SDL_VIDEODRIVER=offscreen", "window", "2", "\"stop-at\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.display) + (c.stop_at[0] ? " --stop-at " : "") + c.stop_at);
    std::vector<std::string> args = {"--display", c.display, "--speed", "fast", "--audio-in", "none"};
    if (c.stop_at[0]) args.insert(args.end(), {"--stop-at", c.stop_at});
    const Outcome o = run(c.env, args);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.field("ended_by"), c.ended_by);
    // At the stop the exit routines run: a few microseconds.
    if (c.stop_at[0]) {
      EXPECT_NEAR(o.number("machine_time_s"), std::stod(c.stop_at), 1e-4);
    }
  }
}

TEST_F(SdlFrontendsE2e, ListDevicesPrintsBothHeadingsAndTheNames) {
  const Outcome o = run("SDL_AUDIODRIVER=disk", {"--list-devices"});
  EXPECT_EQ(o.status, 0) << o.err;
  std::istringstream lines(o.out);
  std::vector<std::string> got;
  for (std::string line; std::getline(lines, line);) got.push_back(line);
  ASSERT_EQ(got.size(), 4u) << o.out;
  EXPECT_EQ(got[0].rfind("Capture devices", 0), 0u) << got[0];
  EXPECT_FALSE(got[1].empty());
  EXPECT_EQ(got[2].rfind("Playback devices", 0), 0u) << got[2];
  EXPECT_FALSE(got[3].empty());
}

TEST_F(SdlFrontendsE2e, UnknownCaptureDeviceIsAnErrorWithStatusTwo) {
  const Outcome o = run("SDL_AUDIODRIVER=disk", {"--display", "none", "--audio-in", "device:no such device"});
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("no capture device is called 'no such device'"), std::string::npos) << o.err;
}

// A capture device that plays a keyed 850 Hz tone (SDL's disk driver reads
// it from a raw file in real time): the run is paced by the device and the
// card is sampled at 2450 a second of machine time. (That the marks reach the
// picture is checked by tests/smoke/smoke_live_capture.sh.)
TEST_F(SdlFrontendsE2e, LiveCaptureDeviceFeedsTheCardInRealtime) {
  const int rate_hz = 48000;
  const double seconds = 4.0;
  std::vector<float> tone(static_cast<size_t>(seconds * rate_hz));
  for (size_t n = 0; n < tone.size(); ++n) {
    const bool on = (n * 245 / rate_hz) % 14 < 7;
    tone[n] = on ? static_cast<float>(0.5 * std::sin(2 * 3.14159265358979 * 850.0 * n / rate_hz)) : 0.0f;
  }
  std::ofstream(dir / "radio.f32", std::ios::binary)
      .write(reinterpret_cast<const char*>(tone.data()), static_cast<std::streamsize>(tone.size() * sizeof(float)));
  const Outcome o = run("SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILEIN=radio.f32",
                        {"--display", "none", "--audio-in", "default", "--stop-at", "2"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.field("ended_by"), "\"stop-at\"");
  const double samples = std::stod(o.field("dsp_samples").empty() ? "0" : o.field("dsp_samples"));
  EXPECT_NEAR(samples, 2 * 2450, 2 * 2450 * 0.03);
}

}  // namespace
