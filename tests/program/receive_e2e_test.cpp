// The whole receiver on a machine: audio from a WAV through the card, the
// receive loop, the detector and the painter, to the Hell picture on screen.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "machine/pc.h"
#include "machine/devices/display/display_adapter.h"
#include "machine/devices/soundblaster/analog_input.h"
#include "machine/devices/soundblaster/sb16.h"
#include "machine/frontends/audio_file_source.h"
#include "machine/frontends/key_script.h"
#include "common/settings.h"
#include "receiver/detector.h"
#include "receiver/picture.h"
#include "hell_text.h"
#include "scratch_dir.h"
#include "shell/program.h"
#include "transmitter/font.h"

namespace {

using test_support::ScratchDir;

using machine::DisplayAdapter;
using machine::Pc;
using machine::PcConfig;

constexpr double pi = 3.14159265358979323846;
constexpr int wav_rate_hz = 8000;
constexpr double half_pixel_s = 10.0 / 2450.0;

std::filesystem::path temp_dir() {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("feldhell_rx_e2e_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  return dir;
}

void write_wav(const std::filesystem::path& path, const std::vector<float>& samples) {
  SF_INFO info{};
  info.samplerate = wav_rate_hz;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  sf_write_float(f, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(f);
}

// A tone keyed by half-pixels (245 a second), after `lead_s` of silence.
std::vector<float> keyed_tone(const std::vector<int>& bits, double hz, double amplitude, double lead_s, double tail_s) {
  const double total_s = lead_s + bits.size() * half_pixel_s + tail_s;
  std::vector<float> out(static_cast<size_t>(total_s * wav_rate_hz));
  for (size_t n = 0; n < out.size(); n++) {
    const double t = static_cast<double>(n) / wav_rate_hz;
    const double k = (t - lead_s) / half_pixel_s;
    const bool on = k >= 0 && static_cast<size_t>(k) < bits.size() && bits[static_cast<size_t>(k)];
    out[n] = on ? static_cast<float>(amplitude * std::sin(2 * pi * hz * t)) : 0.0f;
  }
  return out;
}

struct ProgramRun {
  std::vector<uint8_t> screen;   // the framebuffer at the snapshot
  int exit_status = -1;
  machine::EndReason ended_by = machine::EndReason::fault;
  int16_t horz = 0, vert = 0;
};

// Runs the program with the WAV on the microphone input; the screen is taken
// at snapshot_s, Escape comes at escape_s.
ProgramRun run_program(const std::filesystem::path& wav, double snapshot_s, double escape_s) {
  ProgramRun run;
  const ScratchDir station("feldhell_rx_e2e", ScratchDir::Station::set);
  Pc m{station.config()};
  std::string error;
  auto source = machine::open_audio_file(wav.string(), error);
  EXPECT_NE(source, nullptr) << error;
  if (!source) return run;
  machine::AnalogInput input(m.sound_card()->mixer(), machine::InputJack::mic, std::move(source));
  m.connect_card_input(input);
  const std::string script = std::to_string(snapshot_s) + " snapshot screen\n" + std::to_string(escape_s) + " key ESC\n";
  auto events = machine::parse_key_script(script, "keys", error);
  EXPECT_TRUE(events.has_value()) << error;
  auto keys = std::make_unique<machine::KeyScript>(*events);
  keys->set_snapshot_handler([&](const std::string&) {
    run.screen = m.display().framebuffer();
    run.horz = horz;
    run.vert = vert;
  });
  m.add_key_source(std::move(keys));
  const Pc::RunResult result = m.run([] {
    program_load();
    return program_main();
  });
  run.exit_status = result.exit_status;
  run.ended_by = result.ended_by;
  return run;
}

uint8_t at(const std::vector<uint8_t>& fb, int x, int y) { return fb[y * DisplayAdapter::gfx_width + x]; }

// The picture's level sequence read back from one copy: column c, row r (from
// the bottom) is half-pixel 14c + r. 1 where the colour is dark (index 0..3,
// level 24 or more): the filter's rise and fall paint the half-pixels beside a
// burst in the middle greys.
std::vector<int> read_copy(const std::vector<uint8_t>& fb, int columns, bool copy_a) {
  std::vector<int> seq;
  for (int c = 0; c < columns; c++)
    for (int r = 0; r < 14; r++) seq.push_back(copy_a ? at(fb, c + 1, 314 - r) <= 3 : at(fb, c, 300 - r) <= 3);
  return seq;
}

TEST(ReceiveEndToEnd, KeyedToneSpellsTheGlyphColumnsInBothCopies) {
  const std::filesystem::path dir = temp_dir();
  const std::string text = "FELD HELL 73";
  const std::vector<int> bits = hell_text::font_half_pixels(text);
  // The lead-in puts the receiver's ten-sample groups on the half-pixels, after
  // the delays of the anti-alias and the detector's filters (a group that
  // straddles two half-pixels paints a middle grey).
  const double lead_s = 0.498;
  write_wav(dir / "hell.wav", keyed_tone(bits, 850, 0.4, lead_s, 0.5));
  const double length_s = lead_s + bits.size() * half_pixel_s + 0.5;
  const ProgramRun run = run_program(dir / "hell.wav", length_s - 0.2, length_s - 0.1);
  ASSERT_EQ(run.ended_by, machine::EndReason::program);
  EXPECT_EQ(run.exit_status, 0);
  ASSERT_FALSE(run.screen.empty());
  ASSERT_GT(run.horz, 0);

  const int columns = run.horz;   // columns painted completely
  const std::vector<int> a = read_copy(run.screen, columns, true);
  const std::vector<int> b = read_copy(run.screen, columns, false);
  EXPECT_EQ(a, b);   // copy B shows the same levels one column to the left

  // Where the text begins in the picture: the delay that fits best.
  size_t best_delay = 0, best_errors = SIZE_MAX;
  for (size_t d = 0; d + bits.size() <= a.size(); d++) {
    size_t errors = 0;
    for (size_t k = 0; k < bits.size(); k++) errors += a[d + k] != bits[k];
    if (errors < best_errors) best_errors = errors, best_delay = d;
  }
  // About 0.5 s of silence first: 122 half-pixels, plus the filter's delay.
  EXPECT_GE(best_delay, 115u);
  EXPECT_LE(best_delay, 135u);
  EXPECT_LE(best_errors, bits.size() / 50) << "of " << bits.size();
  // Every glyph column read back within one half-pixel of its word.
  size_t k = 0;
  for (char c : text) {
    if (c == ' ') {
      for (int n = 0; n < 70; n++, k++) EXPECT_EQ(a[best_delay + k], 0) << "space at " << k;
      continue;
    }
    const letel& g = lets[c - 33];
    for (int col = 0; col < g.ncols; col++) {
      int wrong = 0;
      for (int row = 0; row < 14; row++, k++) wrong += a[best_delay + k] != bits[k];
      EXPECT_LE(wrong, 1) << "'" << c << "' column " << col;
    }
  }
  // Silence before and after is light.
  for (size_t n = 10; n < best_delay - 5; n++) EXPECT_EQ(a[n], 0) << n;
  std::filesystem::remove_all(dir);
}

TEST(ReceiveEndToEnd, ImagesOfTheToneGiveLevelZero) {
  const std::filesystem::path dir = temp_dir();
  struct Case {
    double hz;
    bool dark;
  };
  const Case cases[] = {{1600, false}, {3300, false}, {850, true}};
  for (const Case& c : cases) {
    const std::vector<int> on(2 * 245, 1);
    const std::string name = "tone" + std::to_string(static_cast<int>(c.hz)) + ".wav";
    write_wav(dir / name, keyed_tone(on, c.hz, 1.0, 0.0, 0.5));
    // 1.5 sweeps of the scope after the first 127 levels.
    const ProgramRun run = run_program(dir / name, 1.9, 2.0);
    ASSERT_EQ(run.ended_by, machine::EndReason::program) << c.hz;
    ASSERT_FALSE(run.screen.empty());
    // The picture after the filter has filled: light for level 0 or 1, dark for the tone.
    int dark = 0, light = 0;
    for (int col = 2; col < run.horz; col++)
      for (int r = 0; r < 14; r++) (at(run.screen, col + 1, 314 - r) <= 7 ? dark : light)++;
    if (c.dark) {
      EXPECT_EQ(light, 0) << c.hz;
      continue;
    }
    EXPECT_EQ(dark, 0) << c.hz;
    // Level 0 exactly: inside the scope window the trace stays on the zero line (screen row 65).
    for (int y = 2; y <= 127; y++)
      for (int x = 2; x <= 127; x++)
        if (y != 65) {
          ASSERT_EQ(at(run.screen, x, y), 0) << c.hz << " Hz at " << x << "," << y;
        }
    EXPECT_EQ(at(run.screen, 60, 65), 15);
  }
  std::filesystem::remove_all(dir);
}

TEST(ReceiveEndToEnd, EscapeRestoresMixerAndLeavesGraphics) {
  const std::filesystem::path dir = temp_dir();
  write_wav(dir / "quiet.wav", std::vector<float>(wav_rate_hz, 0.0f));
  const ScratchDir station("feldhell_rx_e2e", ScratchDir::Station::set);
  Pc m{station.config()};
  m.sound_card()->mixer().write(0x3A, 0x90);
  std::vector<uint8_t> before;
  for (int r = 0x30; r <= 0x47; r++) before.push_back(m.sound_card()->mixer().read(static_cast<uint8_t>(r)));
  std::string error;
  machine::AnalogInput input(m.sound_card()->mixer(), machine::InputJack::mic,
                             machine::open_audio_file((dir / "quiet.wav").string(), error));
  m.connect_card_input(input);
  // F5 and Right arrow change the mixer; Escape ends.
  auto events = machine::parse_key_script("0.3 key F5\n0.4 key 0x4D00\n0.5 snapshot s\n0.6 key ESC\n", "keys", error);
  ASSERT_TRUE(events.has_value()) << error;
  auto keys = std::make_unique<machine::KeyScript>(*events);
  uint8_t agc_during = 0xFF, mic_during = 0xFF;
  keys->set_snapshot_handler([&](const std::string&) {
    agc_during = m.sound_card()->mixer().read(0x43);
    mic_during = m.sound_card()->mixer().read(0x3A);
  });
  m.add_key_source(std::move(keys));
  const Pc::RunResult result = m.run([] {
    program_load();
    return program_main();
  });
  EXPECT_EQ(result.ended_by, machine::EndReason::program);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(agc_during, 0x00);   // start-up set AGC off, F5 switched it on
  EXPECT_EQ(mic_during, 0x98);   // level 18 -> 19
  for (int r = 0x30; r <= 0x47; r++)
    EXPECT_EQ(m.sound_card()->mixer().read(static_cast<uint8_t>(r)), before[r - 0x30]) << std::hex << r;
  EXPECT_EQ(m.display().mode(), DisplayAdapter::Mode::text80x25);
  std::filesystem::remove_all(dir);
}

// The state of the receive loop at given machine times.
struct LoopState {
  int16_t horz, vert, i, count, threshold;
  std::vector<uint8_t> screen;
};

// Keys at their times ("key F7", "type AB"); the loop state is taken at each snapshot time.
std::vector<LoopState> run_with_keys(std::vector<std::pair<double, std::string>> keys_at,
                                     const std::vector<double>& snapshot_s) {
  std::vector<LoopState> states;
  const std::filesystem::path dir = temp_dir();
  write_wav(dir / "quiet.wav", std::vector<float>(5 * wav_rate_hz, 0.0f));
  const ScratchDir station("feldhell_rx_e2e", ScratchDir::Station::set);
  Pc m{station.config()};
  std::string error;
  machine::AnalogInput input(m.sound_card()->mixer(), machine::InputJack::mic,
                             machine::open_audio_file((dir / "quiet.wav").string(), error));
  m.connect_card_input(input);
  for (double t : snapshot_s) keys_at.emplace_back(t, "snapshot s");
  keys_at.emplace_back(4.0, "key ESC");
  std::stable_sort(keys_at.begin(), keys_at.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string script;
  for (const auto& [t, line] : keys_at) script += std::to_string(t) + " " + line + "\n";
  auto events = machine::parse_key_script(script, "keys", error);
  EXPECT_TRUE(events.has_value()) << error;
  if (!events) return states;
  auto keys = std::make_unique<machine::KeyScript>(*events);
  keys->set_snapshot_handler([&](const std::string&) {
    states.push_back({horz, vert, i, count, threshold, m.display().framebuffer()});
  });
  m.add_key_source(std::move(keys));
  const Pc::RunResult result = m.run([] {
    program_load();
    return program_main();
  });
  EXPECT_EQ(result.ended_by, machine::EndReason::program);
  std::filesystem::remove_all(dir);
  return states;
}

TEST(ReceiveEndToEnd, RedrawKeyRestartsTheScopeButNotThePicture) {
  const std::vector<LoopState> s = run_with_keys({{1.0, "key F7"}}, {0.999, 1.001, 1.2});
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].threshold, 0);
  EXPECT_EQ(s[2].threshold, 1);
  // The picture runs on where it was: 245 levels a second, 14 to a column.
  const int before = s[0].horz * 14 + (314 - s[0].vert);
  const int after = s[2].horz * 14 + (314 - s[2].vert);
  EXPECT_NEAR(after - before, 0.2 * 245, 2);
  // The trace starts again at the left edge after the redraw.
  EXPECT_LE(s[1].i, 2);
  EXPECT_NEAR(s[2].i, 1 + 0.2 * 245, 2);
  // The panel shows the new threshold.
  const std::string text = "Threshold  = 1";
  Pc fresh{PcConfig{}};
  {
    Pc::Scope scope(fresh);
    int driver = bgi::VGA, mode = bgi::VGAHI;
    bgi::initgraph(&driver, &mode, "");
    bgi::outtextxy(500, 60, text.c_str());
  }
  for (int y = 60; y < 68; y++)
    for (int x = 500; x < 500 + 8 * static_cast<int>(text.size()); x++)
      ASSERT_EQ(at(s[2].screen, x, y), fresh.display().pixel(x, y)) << x << "," << y;
}

TEST(ReceiveEndToEnd, SwitchToColourGivesABlankScreenWithAFreshPanel) {
  // F6 from the start-up grey scale to colour sets the mode up anew, as the
  // return from the transmit screen does.
  const std::vector<LoopState> s = run_with_keys({{1.0, "type AB"}, {1.5, "key F6"}}, {1.45, 2.0});
  ASSERT_EQ(s.size(), 2u);
  // Before: the picture and the typed-ahead text; after: neither, but the panel.
  auto lit = [](const std::vector<uint8_t>& fb, int left, int top, int right, int bottom) {
    int n = 0;
    for (int y = top; y <= bottom; y++)
      for (int x = left; x <= right; x++) n += at(fb, x, y) != 0;
    return n;
  };
  EXPECT_GT(lit(s[0].screen, 0, 330, 20, 337), 0);
  EXPECT_GT(lit(s[0].screen, 0, 287, 20, 314), 0);
  EXPECT_EQ(lit(s[1].screen, 0, 330, 20, 337), 0);
  EXPECT_EQ(lit(s[1].screen, 0, 287, 0, 314), 0);   // column 0 was painted before F10
  EXPECT_GT(lit(s[1].screen, 150, 1, 639, 8), 0);    // the title
  EXPECT_GT(lit(s[1].screen, 0, 390, 639, 397), 0);  // the key legend
  EXPECT_GT(s[1].horz, s[0].horz);                    // the picture goes on at its column
}

}  // namespace
