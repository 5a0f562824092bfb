// Who follows a realtime run, as the options resolve it: that sets how often
// its pacing wakes (a window alone once a frame, a radio's lines finer, live
// audio finer still).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/session.h"
#include "machine/frontends/sdl_capture.h"
#include "parsed_options.h"

namespace {

using Followers = machine::PcConfig::Followers;

TEST(RunPlan, TheFollowersOfARunAreItsLiveAudioItsRadiosLinesItsWindowOrNobody) {
  struct Case {
    std::vector<std::string> args;
    Followers followers;
  };
  const Case cases[] = {
      {{"--display", "window", "--audio-in", "rec.wav"}, Followers::viewer},
      {{"--display", "window", "--audio-in", "rec.wav", "--com1", "/dev/null"}, Followers::watcher},
      {{"--display", "none", "--audio-in", "rec.wav", "--com2", "/dev/null"}, Followers::watcher},
      {{"--display", "window", "--audio-in", "rec.wav", "--timing-log", "t.log"}, Followers::live_audio},
      {{"--display", "none", "--audio-in", "rec.wav", "--speed", "realtime"}, Followers::nobody},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    test_support::Parsed p = test_support::parse(c.args);
    ASSERT_TRUE(p.options) << p.error;
    std::unique_ptr<machine::SdlCapture> capture;
    std::string error;
    ASSERT_TRUE(app::resolve_run_options(*p.options, capture, error)) << error;
    EXPECT_EQ(p.options->board.followers, c.followers);
  }
}

}  // namespace
