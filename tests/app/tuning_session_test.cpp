// The window's tuning and Print Screen as the app wires them, on SDL's
// offscreen driver: the audio through the shift and the waterfall's tap, a
// click that brings a signal to 850 Hz and shows the shift in the title,
// and the screen saved under a time-stamped name in the current folder.
#include <SDL.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/print_screen.h"
#include "app/session.h"
#include "machine/core/clock.h"
#include "machine/devices/soundblaster/analog_input.h"
#include "machine/radio/rx_shift.h"
#include "machine/frontends/sdl_window.h"
#include "machine/radio/waterfall_analysis.h"
#include "machine/imaging/waterfall_image.h"
#include "scratch_folder.h"

namespace {

namespace fs = std::filesystem;

// A steady tone in a little noise (a fixed LCG) as the radio's audio, to tune to.
std::string write_tone(const fs::path& dir, double hz) {
  const std::string path = (dir / "tone.wav").string();
  SF_INFO info{};
  info.samplerate = 8000;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  EXPECT_NE(f, nullptr);
  std::vector<float> samples(8000 * 3);
  uint32_t lcg = 5;
  for (size_t i = 0; i < samples.size(); ++i) {
    lcg = lcg * 1664525u + 1013904223u;
    samples[i] = static_cast<float>(0.3 * std::sin(2 * 3.14159265358979323846 * hz * static_cast<double>(i) / 8000) +
                                    0.01 * (static_cast<double>(lcg >> 8) / 8388608.0 - 1.0));
  }
  sf_writef_float(f, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(f);
  return path;
}

class TuningSession : public ::testing::Test {
 protected:
  void SetUp() override { setenv("SDL_VIDEODRIVER", "offscreen", 1); }
  void TearDown() override {
    session_.reset();
    unsetenv("SDL_VIDEODRIVER");
  }

  // The session as run_feldhell builds it, with a window at scale 1.
  void start(const std::string& audio_in, double rx_shift_hz, const std::string& display = "window") {
    app::Options o;
    o.display = display;
    o.window_scale = 1;
    o.rx_shift_hz = rx_shift_hz;
    o.audio_in = audio_in.empty() ? app::AudioEndpoint{} : app::parse_audio_endpoint(audio_in);
    session_ = std::make_unique<app::Session>(o);
    input_ = {};
    session_->pc = std::make_unique<machine::Pc>(o.board);
    std::string error;
    ASSERT_TRUE(app::connect_audio_input(*session_, input_, error)) << error;
    ASSERT_TRUE(app::connect_display(*session_, input_, error)) << error;
  }
  std::string title() const { return SDL_GetWindowTitle(session_->window->sdl_window()); }
  // The card's input read up to that machine time, and the window drawn (an
  // exposed window is drawn whole at once, whenever it was drawn last).
  void play_until(double seconds) {
    session_->pc->card_input()->consumed_by(machine::cycles_from_seconds(seconds));
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_EXPOSED;
    e.window.windowID = SDL_GetWindowID(session_->window->sdl_window());
    SDL_PushEvent(&e);
    session_->window->poll();
    session_->window->frame(session_->pc->display(), 0);
  }
  static void click(int x, int y, bool drag_only = false) {
    SDL_Event e{};
    e.type = drag_only ? SDL_MOUSEMOTION : SDL_MOUSEBUTTONDOWN;
    if (drag_only) {
      e.motion.x = x;
      e.motion.y = y;
      e.motion.state = SDL_BUTTON_LMASK;
    } else {
      e.button.button = SDL_BUTTON_LEFT;
      e.button.x = x;
      e.button.y = y;
    }
    SDL_PushEvent(&e);
  }
  // The column of the brightest pixels of the waterfall's newest line.
  int waterfall_peak_column() const {
    SDL_Surface* s = SDL_GetWindowSurface(session_->window->sdl_window());
    const int y = machine::SdlWindow::screen_height + machine::WaterfallImage::scale_rows;
    const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(s->pixels) + y * s->pitch);
    auto value = [&](int x) {
      Uint8 r, g, b;
      SDL_GetRGB(row[x], s->format, &r, &g, &b);
      const uint32_t rgb = (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
      return rgb == machine::WaterfallImage::band_edge_colour ? -1 : r + g + b;
    };
    int first = 0;
    for (int x = 1; x < 640; ++x)
      if (value(x) > value(first)) first = x;
    int last = first;
    while (last + 1 < 640 && (value(last + 1) >= value(first) || value(last + 1) < 0)) ++last;
    while (value(last) < 0) --last;
    return (first + last) / 2;
  }

  test_support::ScratchFolder dir_{"feldhell_tuning_session"};
  std::unique_ptr<app::Session> session_;
  app::RadioInput input_;
};

TEST_F(TuningSession, AClickOnTheWaterfallBringsTheSignalTo850HzAndTheTitleShowsTheShift) {
  start(write_tone(dir_.path(), 1000), 0);
  ASSERT_NE(input_.shift, nullptr) << "with a window the audio passes the shift";
  ASSERT_NE(session_->waterfall, nullptr);
  EXPECT_EQ(title(), "feldhell") << "no shift, none shown";
  play_until(0.5);
  EXPECT_NEAR(machine::WaterfallAnalysis::column_hz(waterfall_peak_column()), 1000, 6) << "the signal as it comes";

  const int lines_y = machine::SdlWindow::screen_height + 60;
  const double clicked_hz = machine::WaterfallAnalysis::column_hz(256);   // 1001.95 Hz: on the signal
  click(256, lines_y);
  session_->window->poll();
  EXPECT_EQ(input_.shift->shift_hz(), std::round(clicked_hz - 850));
  EXPECT_EQ(title(), "feldhell - rx shift +152 Hz");
  play_until(1.5);
  EXPECT_NEAR(machine::WaterfallAnalysis::column_hz(waterfall_peak_column()), 850, 6) << "brought to 850 Hz";

  // A drag keeps to the shift of its press; a new press starts from the shift now.
  click(217, lines_y, true);   // dragged to 849.6 Hz: the shift as if that had been clicked
  session_->window->poll();
  EXPECT_EQ(input_.shift->shift_hz(), 0);
  EXPECT_EQ(title(), "feldhell");
  click(194, lines_y);         // 759.8 Hz clicked with no shift: -90 Hz
  session_->window->poll();
  EXPECT_EQ(input_.shift->shift_hz(), -90);
  EXPECT_EQ(title(), "feldhell - rx shift -90 Hz");
  click(217 + 38, lines_y);    // then 998 Hz: 148 Hz higher than where the pointer's frequency is heard now
  session_->window->poll();
  EXPECT_EQ(input_.shift->shift_hz(), -90 + 148);
}

TEST_F(TuningSession, EverySourceOfTheRadiosAudioFeedsTheWaterfall) {
  struct Case {
    std::string audio_in;
    double signal_hz;   // where the brightest column lies
  };
  // The demo's tone: the synthesizer's 845 Hz moved up 12 Hz by its channel.
  const Case cases[] = {{write_tone(dir_.path(), 1000), 1000}, {"demo", 857}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.audio_in);
    start(c.audio_in, 0);
    ASSERT_NE(session_->waterfall, nullptr) << "the source is tapped";
    ASSERT_NE(input_.shift, nullptr) << "and can be tuned";
    // Into the demo's first over, where its tone is keyed.
    play_until(2.5);
    SDL_Surface* s = SDL_GetWindowSurface(session_->window->sdl_window());
    int lit = 0;
    const int first_line = machine::SdlWindow::screen_height + machine::WaterfallImage::scale_rows;
    for (int y = first_line; y < first_line + 40; ++y) {
      const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(s->pixels) + y * s->pitch);
      for (int x = 0; x < 640; ++x) {
        Uint8 r, g, b;
        SDL_GetRGB(row[x], s->format, &r, &g, &b);
        lit += r + g + b > 0;
      }
    }
    EXPECT_GT(lit, 640 * 40 / 2) << "the newest lines are drawn, not left black";
    EXPECT_NEAR(machine::WaterfallAnalysis::column_hz(waterfall_peak_column()), c.signal_hz, 10);
  }
}

TEST_F(TuningSession, TheOptionsShiftIsInForceFromTheStartAndShownInTheTitle) {
  start(write_tone(dir_.path(), 1000), 150);
  EXPECT_EQ(title(), "feldhell - rx shift +150 Hz");
  play_until(1.0);
  EXPECT_NEAR(machine::WaterfallAnalysis::column_hz(waterfall_peak_column()), 850, 6);
}

TEST_F(TuningSession, WithoutAWindowTheAudioIsShiftedOnlyWhenAskedAndNothingIsTapped) {
  const std::string tone = write_tone(dir_.path(), 1000);
  struct Case {
    double shift_hz;
    bool shifted;
  };
  for (const Case& c : {Case{0, false}, Case{150, true}}) {
    start(tone, c.shift_hz, "none");
    EXPECT_EQ(input_.shift != nullptr, c.shifted) << c.shift_hz;
    EXPECT_EQ(session_->waterfall, nullptr);
    EXPECT_EQ(session_->window, nullptr);
  }
}

TEST_F(TuningSession, WithoutAudioTheWaterfallStaysDarkAndClicksAreIgnored) {
  start("", 0);
  EXPECT_EQ(input_.shift, nullptr);
  EXPECT_EQ(title(), "feldhell");
  click(300, machine::SdlWindow::screen_height + 60);
  EXPECT_NO_THROW(session_->window->poll());
}

// Works in another folder for the test's time.
class InFolder {
 public:
  explicit InFolder(const fs::path& folder) : was_(fs::current_path()) { fs::current_path(folder); }
  ~InFolder() { fs::current_path(was_); }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  fs::path was_;
};

TEST_F(TuningSession, PrintScreenSavesTheScreenUnderATimeStampedNameInTheCurrentFolder) {
  InFolder in_scratch(dir_.path());
  start("", 0);
  machine::DisplayAdapter& d = session_->pc->display();
  d.set_graphics_mode();
  d.set_pixel(5, 5, 12);
  for (int press = 0; press < 2; ++press) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = SDLK_PRINTSCREEN;
    SDL_PushEvent(&e);
    session_->window->poll();
  }
  EXPECT_FALSE(session_->pc->keyboard().key_waiting()) << "the key is the window's";
  EXPECT_FALSE(session_->print_screen_failed);
  std::vector<std::string> saved;
  for (const auto& entry : fs::directory_iterator(dir_.path()))
    if (entry.path().extension() == ".png") saved.push_back(entry.path().filename().string());
  std::sort(saved.begin(), saved.end());
  ASSERT_EQ(saved.size(), 2u) << "each press its own file";
  for (const std::string& name : saved) {
    EXPECT_EQ(name.rfind("feldhell-", 0), 0u) << name;
    std::ifstream png(dir_.path() / name, std::ios::binary);
    char magic[8] = {};
    png.read(magic, 8);
    EXPECT_EQ(std::string(magic + 1, 3), "PNG") << name;
  }
}

TEST(PrintScreenNames, TheLocalTimeAndANumberWhenTheNameIsTaken) {
  const char* tz = std::getenv("TZ");
  const std::string old_tz = tz ? tz : "";
  setenv("TZ", "UTC", 1);
  tzset();
  test_support::ScratchFolder dir("feldhell_print_screen");
  const std::time_t when = 1704164645;   // 2024-01-02 03:04:05 UTC
  const std::string folder = dir.path().string();
  EXPECT_EQ(app::print_screen_stem(when, folder), "feldhell-20240102-030405");
  std::ofstream(dir.path() / "feldhell-20240102-030405.png") << "x";
  EXPECT_EQ(app::print_screen_stem(when, folder), "feldhell-20240102-030405-2");
  std::ofstream(dir.path() / "feldhell-20240102-030405-2-tape.png") << "x";   // a tape alone takes the name too
  EXPECT_EQ(app::print_screen_stem(when, folder), "feldhell-20240102-030405-3");

  machine::DisplayAdapter display;
  std::string error;
  const std::string path = app::save_print_screen_snapshot(display, folder, "feldhell-20240102-030405-3", error);
  EXPECT_EQ(path, (dir.path() / "feldhell-20240102-030405-3.png").string()) << error;
  EXPECT_TRUE(fs::is_regular_file(path));
  EXPECT_EQ(app::save_print_screen_snapshot(display, (dir.path() / "missing").string(), "x", error), "");
  EXPECT_NE(error.find("missing"), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  if (tz) setenv("TZ", old_tz.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

}  // namespace
