// --audio-out from the command line: a WAV file that cannot be created is a
// bad option (status 2, one line saying why); after a run with a playback
// device, a gap in what it played is told in one line.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

#include "app/session.h"
#include "machine/frontends/sdl_audio_out.h"

namespace {

TEST(AudioOutCli, UncreatableWavFileEndsWithStatus2) {
  const std::string cmd = std::string(FELDHELL_BINARY) +
                          " --display none --audio-in none --audio-out /nonexistent-dir/out.wav 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string text;
  std::array<char, 256> buf{};
  while (fgets(buf.data(), buf.size(), p)) text += buf.data();
  const int status = pclose(p);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_NE(text.find("/nonexistent-dir/out.wav"), std::string::npos) << text;
}

}  // namespace

namespace {
// A playback device that only counts what a run inserted and dropped.
class CountingPlayback : public machine::LiveAudioSink {
 public:
  CountingPlayback(int64_t inserted, int64_t dropped) : inserted_(inserted), dropped_(dropped) {}
  double rate_hz() const override { return 48000; }
  void write(const float*, size_t) override {}
  bool live() const override { return true; }
  int64_t frames_dropped() const override { return dropped_; }
  int64_t frames_inserted() const override { return inserted_; }
  std::string describe() const override { return "default"; }

 private:
  int64_t inserted_, dropped_;
};
}  // namespace

TEST(AudioOutCli, AGapInTheLivePlaybackIsToldInOneLine) {
  struct Case {
    int64_t inserted, dropped;
    const char* notice;
  };
  const Case cases[] = {
      {0, 0, ""},
      {480, 0, "the playback device ran dry or fell behind: 10.0 ms of silence inserted, 0.0 ms of audio dropped"},
      {0, 1440, "the playback device ran dry or fell behind: 0.0 ms of silence inserted, 30.0 ms of audio dropped"},
  };
  for (const Case& c : cases) {
    app::Session session{app::Options{}};
    CountingPlayback device(c.inserted, c.dropped);
    session.live_output = &device;
    EXPECT_EQ(app::live_output_notice(session), c.notice);
  }
  app::Session without_device{app::Options{}};
  EXPECT_EQ(app::live_output_notice(without_device), "");
}
