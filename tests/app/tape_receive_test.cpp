// Three minutes of a recording received by the program's own receive steps
// on a board with the tape attached: every level the painter put (read off
// the screen right after each painter step, with the palette of that moment)
// is on the tape, in order, in both copies, and each strip carries the time
// of its first column. The palette changes twice on the way (F6 to colour,
// which sets the screen up anew, and F6 back to grey, which repaints nothing).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "common/settings.h"
#include "hell_text.h"
#include "machine/core/clock.h"
#include "machine/core/memory_audio.h"
#include "machine/frontends/tape_recorder.h"
#include "machine/pc.h"
#include "machine/runtime/dos.h"
#include "receiver/controls.h"
#include "receiver/detector.h"
#include "receiver/picture.h"
#include "scratch_folder.h"
#include "shell/program.h"
#include "soundcard/dsp.h"
#include "soundcard/mixer.h"
#include "tape_reading.h"
#include "timing/timer.h"

namespace {

constexpr double rate_hz = 8000;
constexpr double recording_s = 180;

// A text keyed on an 850 Hz tone at 245 half-pixels a second, over and over,
// with a little noise from a 32-bit LCG.
std::vector<float> recording() {
  const std::vector<int> bits = hell_text::font_half_pixels("CQ CQ DE Q9ZZX PSE K ");
  std::vector<float> out(static_cast<size_t>(recording_s * rate_hz));
  uint32_t lcg = 2024;
  for (size_t n = 0; n < out.size(); ++n) {
    const double t = static_cast<double>(n) / rate_hz;
    const bool on = bits[static_cast<size_t>(t * 245) % bits.size()] != 0;
    lcg = lcg * 1664525u + 1013904223u;
    const double noise = 0.05 * (static_cast<double>(lcg >> 8) / 8388608.0 - 1.0);
    out[n] = static_cast<float>((on ? 0.5 * std::sin(2 * std::numbers::pi * 850 * t) : 0.0) + noise);
  }
  return out;
}

// What the painter put for one level: the colour copy A shows right after
// the step, as the screen shows it then, and when.
struct Painted {
  uint32_t rgb;
  int64_t cycles;
};

TEST(TapeReceive, AfterThreeMinutesTheTapeHoldsEveryPaintedColumnInOrderWithItsStripTimes) {
  test_support::ScratchFolder dir("feldhell_tape_receive");
  machine::Pc m{machine::PcConfig{}};
  machine::Pc::Scope scope(m);
  m.keyboard().set_interactive(true);
  m.connect_audio_source(std::make_unique<machine::MemoryAudioSource>(recording(), rate_hz, "a recording"));
  machine::TapeSettings settings;
  settings.path = (dir.path() / "tape.png").string();
  machine::TapeRecorder tape(settings);
  m.display().add_pixel_listener(tape);

  program_load();
  imagestore = static_cast<uint8_t*>(dos::farmalloc(35000));
  ASSERT_NE(imagestore, nullptr);
  newpalette.size = 16;
  for (int n = 0; n < 16; ++n) newpalette.colors[n] = static_cast<signed char>(n == 0 ? 0 : 63 - n);
  initdsp();
  save_sb16_paras(sb16paras);
  setup_sb16_paras();
  outbuf = inbuf = 0;
  GRABTIMER();
  SETTIMERHANDLER(0, 2450, rxsampler);
  ASSERT_EQ(setupgraph(), -1);
  scopeframe();
  choosedenom();
  resetpixel();

  struct Key {
    double at_s;
    uint16_t code;
  };
  const Key keys[] = {{90, 0x4000}, {135, 0x4000}};   // F6: to colour, and back to grey
  size_t next_key = 0;
  std::vector<Painted> painted;
  machine::Core& core = m.core();
  while (core.now_cycles() < machine::cycles_from_seconds(recording_s - 1)) {
    int16_t level = 0;
    if (detect(getdat(), &level)) {
      const int x = horz + 1, column = horz;   // where copy A of this level goes
      int y = vert;
      paint(level);
      if (horz < column) y -= 30;   // the step ended the line: it has scrolled up 30 rows
      painted.push_back({m.display().index_to_rgb888(m.display().pixel(x, y)), core.now_cycles()});
    }
    shiftline();
    if (next_key < std::size(keys) && core.now_cycles() >= machine::cycles_from_seconds(keys[next_key].at_s)) {
      rxkey(keys[next_key++].code);
      if (cont == 1) {   // the outer pass the receive loop then makes
        cont = 0;
        scopeframe();
        i = 1;
        resetpixel();
      }
    }
  }
  RESETTIMER();
  std::string error;
  ASSERT_TRUE(tape.finish(error)) << error;

  const size_t columns = (painted.size() + 13) / 14;
  ASSERT_GT(columns, 3000u);
  ASSERT_EQ(tape.columns().count(), static_cast<int64_t>(columns));
  for (size_t k = 0; k < painted.size(); ++k) {
    const machine::TapeColumn& c = tape.columns().at(static_cast<int64_t>(k / 14));
    const size_t row = k % 14;
    ASSERT_EQ(c.copy_a[row], painted[k].rgb) << "level " << k;
    ASSERT_EQ(c.copy_b[row], painted[k].rgb) << "level " << k;
  }
  // Grey at first, colours after the first F6, grey again after the second.
  auto is_grey = [](uint32_t c) { return (c >> 16) == ((c >> 8) & 0xFF) && ((c >> 8) & 0xFF) == (c & 0xFF); };
  size_t coloured[3] = {0, 0, 0};
  for (const Painted& p : painted) {
    const double t = machine::seconds_from_cycles(p.cycles);
    coloured[t < keys[0].at_s ? 0 : t < keys[1].at_s ? 1 : 2] += !is_grey(p.rgb);
  }
  EXPECT_EQ(coloured[0], 0u);
  EXPECT_GT(coloured[1], 1000u);
  EXPECT_EQ(coloured[2], 0u);

  // The strips' times are those of their first columns' first levels.
  ASSERT_EQ(tape.strips().size(), (columns + 999) / 1000);
  for (size_t s = 0; s < tape.strips().size(); ++s) {
    const Painted& first = painted[s * 1000 * 14];
    EXPECT_LE(tape.strips()[s].first_cycles, first.cycles) << s;
    EXPECT_GT(tape.strips()[s].first_cycles, first.cycles - 2000) << s << ": within the painter step";
    EXPECT_EQ(tape.label(tape.strips()[s]), machine::machine_time_label(tape.strips()[s].first_cycles));
  }
  EXPECT_EQ(tape.label(tape.strips()[1]).substr(0, 7), "00:00:5") << "1000 columns last 57 s";

  // The file holds the same levels in the same order, in both copies.
  test_support::RgbPicture picture;
  ASSERT_TRUE(test_support::read_png_rgb(settings.path, picture));
  const test_support::TapeHalfPixels file = test_support::read_tape_half_pixels(picture, 1000);
  EXPECT_EQ(file.strips, static_cast<int>(tape.strips().size()));
  ASSERT_EQ(file.copy_b.size(), painted.size());
  ASSERT_EQ(file.copy_a.size(), painted.size());
  size_t differ = 0;
  for (size_t k = 0; k < painted.size(); ++k) differ += file.copy_b[k] != painted[k].rgb || file.copy_a[k] != painted[k].rgb;
  EXPECT_EQ(differ, 0u);
}

}  // namespace
