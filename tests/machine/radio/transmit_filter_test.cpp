// The transmit filter as a stage before the card's sink: a file keeps the
// card's timing and length, a live device hears the filter's delay, silence
// stays exact silence, and a hard-keyed tone leaves it within the mask.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "machine/dsp/band_pass_design.h"
#include "machine/core/memory_audio.h"
#include "machine/radio/transmit_filter.h"

namespace {

// A memory sink that says it is a live device.
class LiveMemorySink : public machine::MemoryAudioSink {
 public:
  using MemoryAudioSink::MemoryAudioSink;
  bool live() const override { return true; }
};

// The card's tone (845 Hz) switched on and off within a sample, away from
// its zero crossings: on for 43 ms, off for 57 ms, after a second of silence.
constexpr double tone_hz = 845;
std::vector<float> keyed_tone(double rate_hz, double seconds) {
  std::vector<float> x(static_cast<size_t>(seconds * rate_hz), 0.0f);
  for (size_t n = static_cast<size_t>(rate_hz); n < x.size(); ++n) {
    const double t = static_cast<double>(n) / rate_hz;
    if (std::fmod(t, 0.1) < 0.043) x[n] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * tone_hz * t + 1.0));
  }
  return x;
}

// The envelope's centre of mass of samples [from, to): where the energy is.
double energy_centre(const std::vector<float>& x, size_t from, size_t to) {
  double sum = 0, weighted = 0;
  for (size_t n = from; n < to && n < x.size(); ++n) {
    sum += x[n] * x[n];
    weighted += static_cast<double>(n) * x[n] * x[n];
  }
  return weighted / sum;
}

struct Output {
  std::vector<float> samples;
  size_t delay = 0;
};

Output through_filter(const std::vector<float>& x, double rate_hz, bool live, size_t piece = 480) {
  std::unique_ptr<machine::MemoryAudioSink> memory =
      live ? std::make_unique<LiveMemorySink>(rate_hz) : std::make_unique<machine::MemoryAudioSink>(rate_hz);
  machine::MemoryAudioSink* out = memory.get();
  machine::TransmitFilter filter(std::move(memory), machine::TransmitFilterShape::default_width_hz);
  for (size_t at = 0; at < x.size(); at += piece) filter.write(&x[at], std::min(piece, x.size() - at));
  EXPECT_TRUE(filter.finish());
  return {out->take_samples(), filter.delay_frames()};
}

TEST(TransmitFilter, AFileKeepsTheCardsTimingAndLengthALiveDeviceHearsTheDelay) {
  for (double rate_hz : {8000.0, 48000.0}) {
    SCOPED_TRACE(rate_hz);
    const std::vector<float> x = keyed_tone(rate_hz, 2.0);
    const size_t burst_from = static_cast<size_t>(1.17 * rate_hz), burst_to = static_cast<size_t>(1.28 * rate_hz);
    const double centre = energy_centre(x, burst_from, burst_to);

    const Output file = through_filter(x, rate_hz, false);
    EXPECT_EQ(file.samples.size(), x.size());
    EXPECT_NEAR(energy_centre(file.samples, burst_from, burst_to), centre, 0.5);

    const Output live = through_filter(x, rate_hz, true);
    EXPECT_EQ(live.samples.size(), x.size()) << "nothing is added at the end of a live run";
    EXPECT_NEAR(energy_centre(live.samples, burst_from + live.delay, burst_to + live.delay), centre + live.delay, 0.5);
    // The delay: half the filter's length, 4.5 ms at 48 kHz, a little more
    // at a low rate (the filter rounds its length up to whole groups of 16 pairs).
    EXPECT_GE(live.delay / rate_hz, 0.0044);
    EXPECT_LE(live.delay / rate_hz, 0.0045 + 16 / rate_hz);
  }
}

TEST(TransmitFilter, SilenceStaysExactlyZeroAndAShortRunKeepsItsLength) {
  const std::vector<float> silence(30000, 0.0f);
  const Output out = through_filter(silence, 48000, false);
  ASSERT_EQ(out.samples.size(), silence.size());
  for (float s : out.samples) ASSERT_EQ(s, 0.0f);
  // Shorter than the filter's delay: still as long as what came in.
  const std::vector<float> few(100, 0.25f);
  EXPECT_EQ(through_filter(few, 48000, false, 7).samples.size(), few.size());
}

// The spectrum of samples [from, to) at hz, by a Hann-windowed sum.
double level_db(const std::vector<float>& x, size_t from, size_t to, double rate_hz, double hz) {
  std::complex<double> sum = 0;
  const double w = 2 * std::numbers::pi * hz / rate_hz;
  for (size_t n = from; n < to; ++n) {
    const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * (n - from) / (to - from));
    sum += hann * x[n] * std::polar(1.0, -w * static_cast<double>(n));
  }
  return 20 * std::log10(std::abs(sum) + 1e-300);
}

TEST(TransmitFilter, TheClicksOfHardKeyingAreKeptWithinTheMask) {
  const double rate_hz = 48000;
  const std::vector<float> x = keyed_tone(rate_hz, 3.0);
  const Output out = through_filter(x, rate_hz, false);
  const size_t from = static_cast<size_t>(1.0 * rate_hz), to = x.size();
  // The keying's spectral lines are 10 Hz apart: the strongest of each band.
  auto strongest = [&](const std::vector<float>& y, double from_hz, double to_hz) {
    double best = -300;
    for (double hz = from_hz; hz <= to_hz; hz += 10) best = std::max(best, level_db(y, from, to, rate_hz, hz));
    return best;
  };
  const double tone_in = strongest(x, tone_hz, tone_hz), tone_out = strongest(out.samples, tone_hz, tone_hz);
  EXPECT_NEAR(tone_out, tone_in, 0.5) << "the tone itself passes";
  struct Band {
    double from_hz, to_hz, max_db;   // relative to the tone
  };
  const Band bands[] = {{tone_hz - 650, tone_hz - 450, -40}, {tone_hz + 450, tone_hz + 650, -40},
                        {tone_hz + 900, tone_hz + 1500, -60}, {tone_hz + 2000, tone_hz + 3000, -60}};
  for (const Band& b : bands) {
    const double unfiltered = strongest(x, b.from_hz, b.to_hz) - tone_in;
    const double filtered = strongest(out.samples, b.from_hz, b.to_hz) - tone_out;
    EXPECT_GT(unfiltered, b.max_db) << b.from_hz << " Hz: the hard keying's clicks are there to begin with";
    EXPECT_LT(filtered, b.max_db) << b.from_hz << " Hz";
  }
}

}  // namespace
