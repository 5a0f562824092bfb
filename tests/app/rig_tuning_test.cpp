// The window with a radio under CAT control, as the app wires it, on SDL's
// offscreen driver: the dial in the title, and with --tune rig a click on
// the waterfall that moves the dial so that the signal clicked comes to
// 850 Hz, on the upper or the lower sideband, instead of the shift.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/session.h"
#include "machine/frontends/sdl_window.h"
#include "machine/radio/waterfall_analysis.h"
#include "machine/radio/rig_control.h"
#include "scripted_radio.h"

namespace {

class RigTuning : public ::testing::Test {
 protected:
  void SetUp() override { setenv("SDL_VIDEODRIVER", "offscreen", 1); }
  void TearDown() override {
    session_.reset();
    unsetenv("SDL_VIDEODRIVER");
  }

  void start(app::Options::Tune tune, machine::Dial dial) {
    app::Options o;
    o.display = "window";
    o.window_scale = 1;
    o.tune = tune;
    o.audio_in = app::parse_audio_endpoint("none");
    session_ = std::make_unique<app::Session>(o);
    input_ = {};
    machine::RigControl::Settings quiet;
    quiet.dial_interval = std::chrono::hours(24);
    session_->rig = std::make_unique<machine::RigControl>(std::make_unique<test_support::ScriptedRadio>(log_), dial, quiet);
    {
      std::lock_guard lock(log_.mutex);
      log_.dial = dial;
    }
    session_->pc = std::make_unique<machine::Pc>(o.board);
    std::string error;
    ASSERT_TRUE(app::connect_audio_input(*session_, input_, error)) << error;
    ASSERT_TRUE(app::connect_display(*session_, input_, error)) << error;
  }
  std::string title() const { return SDL_GetWindowTitle(session_->window->sdl_window()); }
  void click_at_column(int x) {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = x;
    e.button.y = machine::SdlWindow::screen_height + 60;
    SDL_PushEvent(&e);
    session_->window->poll();
    session_->rig->wait_until_idle();
  }

  test_support::RadioLog log_;
  std::unique_ptr<app::Session> session_;
  app::RadioInput input_;
};

TEST_F(RigTuning, AClickMovesTheDialOnEitherSidebandAndTheTitleShowsIt) {
  struct Case {
    const char* mode;
    const char* frequency_set;   // for a click on 1001.95 Hz from 14063500 Hz
  };
  for (const Case& c : {Case{"USB", "freq 14063652"}, Case{"LSB", "freq 14063348"}}) {
    SCOPED_TRACE(c.mode);
    log_.calls.clear();
    start(app::Options::Tune::rig, {14063500, c.mode});
    EXPECT_EQ(title(), std::string("feldhell - 14.063500 MHz ") + c.mode);
    ASSERT_NEAR(machine::WaterfallAnalysis::column_hz(256), 1001.95, 0.01);
    click_at_column(256);
    EXPECT_EQ(log_.taken(), (std::vector<std::string>{c.frequency_set, "dial"})) << "tuned, then read back";
    EXPECT_EQ(session_->rig->dial().frequency_hz, std::stod(std::string(c.frequency_set).substr(5)));
  }
}

TEST_F(RigTuning, WithTuneShiftAClickLeavesTheRadioAlone) {
  start(app::Options::Tune::shift, {7070000, "USB"});
  EXPECT_EQ(title(), "feldhell - 7.070000 MHz USB");
  click_at_column(256);
  EXPECT_TRUE(log_.taken().empty());
}

TEST_F(RigTuning, InAModeWithoutASidebandAClickMovesNothing) {
  start(app::Options::Tune::rig, {145000000, "FM"});
  click_at_column(256);
  EXPECT_TRUE(log_.taken().empty());
}

}  // namespace
