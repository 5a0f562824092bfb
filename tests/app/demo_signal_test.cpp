// The built-in demo signal: the exchange as the program's font and keying
// send it, at the keying's pace stretched by the clock error, in the audio
// where the sent list says, with its carrier a few hertz off 850, and the
// same on every run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "app/demo_signal.h"
#include "hell_text.h"

namespace {

// The font's half-pixels for an over as the transmitter sends it: a space
// before and after, 70 blank half-pixels each.
std::vector<int> over_half_pixels(const std::string& text) {
  return hell_text::font_half_pixels(" " + text + " ");
}

// Ten periods of the 2450 Hz keying timer (divisor 487), in seconds.
constexpr double half_pixel_s = 10 * 487 / 1193181.0;

app::ChannelSettings clean() {
  app::ChannelSettings s;
  s.snr_db = 300;
  s.fade_depth_db = 0;
  return s;
}

TEST(DemoSignal, TheOversAreTheFontsHalfPixelsAtTheKeyingsPaceStretchedByTheClockError) {
  const app::DemoSignal demo = app::make_demo_signal();
  const double stretch = 1 + demo.channel.clock_error_ppm * 1e-6;
  std::vector<bool> expected;
  for (const std::string& over : app::demo_exchange()) {
    const std::vector<int> bits = over_half_pixels(over);
    expected.insert(expected.end(), bits.begin(), bits.end());
  }
  std::vector<bool> sent;
  for (const app::DemoHalfPixel& h : demo.sent) sent.push_back(h.on);
  ASSERT_EQ(sent, expected);

  // Within an over one half-pixel follows the next at the keying's pace; the
  // overs are 2 s apart; the whole lasts about 45 s.
  int overs = 1;
  for (size_t k = 1; k < demo.sent.size(); ++k) {
    const double step = demo.sent[k].start_s - demo.sent[k - 1].start_s;
    if (step > 1.0) {
      ++overs;
      EXPECT_NEAR(step, 2.0 * stretch, 0.05);
      continue;
    }
    ASSERT_NEAR(step, half_pixel_s * stretch, 2e-5) << "half-pixel " << k;
  }
  EXPECT_EQ(overs, static_cast<int>(app::demo_exchange().size()));
  const double seconds = static_cast<double>(demo.samples.size()) / demo.rate_hz;
  EXPECT_GT(seconds, 40.0);
  EXPECT_LT(seconds, 50.0);
  EXPECT_GT(demo.sent.back().start_s + 1.0, seconds - 2.0) << "the last over ends near the end";
}

TEST(DemoSignal, TheAudioIsKeyedWhereTheSentHalfPixelsSay) {
  // Without noise or fading, the middle of every keyed half-pixel carries the
  // tone and the middle of every blank one is silent, to the last over: so
  // the sent times follow the audio's clock, clock error included.
  const app::DemoSignal demo = app::make_demo_signal(clean());
  const double peak = demo.channel.tone_peak;
  size_t wrong = 0;
  for (const app::DemoHalfPixel& h : demo.sent) {
    const size_t centre = static_cast<size_t>((h.start_s + half_pixel_s / 2) * demo.rate_hz);
    double power = 0;
    for (size_t n = centre - 6; n < centre + 6; ++n) power += demo.samples[n] * demo.samples[n];
    const double rms = std::sqrt(power / 12);
    wrong += h.on ? rms < 0.5 * peak : rms > 0.1 * peak;
  }
  EXPECT_EQ(wrong, 0u);
}

TEST(DemoSignal, TheCarrierIsAFewHertzOff850ByTheChannelsShift) {
  // The synthesizer's tone as it arrives, with and without the channel's shift.
  // The tone's frequency inside the marks (runs of at least four keyed
  // half-pixels, their first and last 3 ms left out): upward zero crossings
  // counted and timed to a fraction of a sample.
  auto carrier_hz = [](const app::DemoSignal& demo) {
    double cycles = 0, seconds = 0;
    const std::vector<app::DemoHalfPixel>& sent = demo.sent;
    for (size_t k = 0; k < sent.size();) {
      size_t end = k;
      while (end < sent.size() && sent[end].on) ++end;
      if (end - k >= 4) {
        const double from_s = sent[k].start_s + 0.003, to_s = sent[end - 1].start_s + half_pixel_s - 0.003;
        double first = -1, last = -1;
        int crossings = 0;
        for (size_t n = static_cast<size_t>(from_s * demo.rate_hz); n + 1 < static_cast<size_t>(to_s * demo.rate_hz); ++n) {
          const float a = demo.samples[n], b = demo.samples[n + 1];
          if (!(a <= 0 && b > 0)) continue;
          const double t = static_cast<double>(n) + a / (a - b);
          if (crossings++ == 0) first = t;
          last = t;
        }
        if (crossings >= 2) {
          cycles += crossings - 1;
          seconds += (last - first) / demo.rate_hz;
        }
      }
      k = std::max(end, k + 1);
    }
    return seconds > 0 ? cycles / seconds : 0.0;
  };
  app::ChannelSettings unshifted = clean();
  unshifted.carrier_shift_hz = 0;
  const double sent_hz = carrier_hz(app::make_demo_signal(unshifted));
  const double received_hz = carrier_hz(app::make_demo_signal(clean()));
  std::printf("demo carrier: %.2f Hz from the synthesizer, %.2f Hz as received\n", sent_hz, received_hz);
  EXPECT_NEAR(received_hz - sent_hz, clean().carrier_shift_hz, 0.1);
  EXPECT_GT(std::fabs(received_hz - 850), 1.0);
  EXPECT_LT(std::fabs(received_hz - 850), 10.0);
}

TEST(DemoSignal, IsTheSameEveryTime) {
  const app::DemoSignal a = app::make_demo_signal();
  const app::DemoSignal b = app::make_demo_signal();
  EXPECT_EQ(a.samples, b.samples);
  ASSERT_EQ(a.sent.size(), b.sent.size());
  for (size_t k = 0; k < a.sent.size(); ++k) EXPECT_EQ(a.sent[k].start_s, b.sent[k].start_s) << k;
}

}  // namespace
