// The receive shift: the Hilbert FIR's band, a tone moved by the shift with
// its mirror image suppressed, nothing lost at the ends of a recording, and a
// change of the shift without a click.
#include "machine/radio/rx_shift.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "machine/core/memory_audio.h"
#include "machine/dsp/hilbert_fir.h"

namespace machine {
namespace {

// Audio from memory, read in pieces of at most `piece` frames.
std::unique_ptr<MemoryAudioSource> memory_source(std::vector<float> samples, double rate_hz, size_t piece = 1024,
                                                 bool live = false) {
  return std::make_unique<MemoryAudioSource>(std::move(samples), rate_hz, "memory",
                                             MemoryAudioSource::Delivery{piece, live});
}

std::vector<float> tone(double rate_hz, double hz, double amplitude, size_t n) {
  std::vector<float> out(n);
  for (size_t i = 0; i < n; ++i)
    out[i] = static_cast<float>(amplitude * std::cos(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate_hz));
  return out;
}

std::vector<float> read_all(AudioSource& source, size_t block = 1024) {
  std::vector<float> all, buffer(block);
  while (size_t n = source.read(buffer.data(), block)) all.insert(all.end(), buffer.begin(), buffer.begin() + n);
  return all;
}

// The amplitude of the component at hz (Goertzel over the samples, Hann-windowed).
double amplitude_at(const std::vector<float>& x, size_t from, size_t count, double rate_hz, double hz) {
  const double w = 2.0 * std::numbers::pi * hz / rate_hz;
  double re = 0, im = 0, window_sum = 0;
  for (size_t i = 0; i < count; ++i) {
    const double win = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / count);
    re += win * x[from + i] * std::cos(w * i);
    im -= win * x[from + i] * std::sin(w * i);
    window_sum += win;
  }
  return 2.0 * std::hypot(re, im) / window_sum;
}

double db(double ratio) { return 20.0 * std::log10(std::max(ratio, 1e-12)); }

TEST(HilbertFir, TurnsEveryFrequencyOfItsBandWithUnitGain) {
  int previous_half_length = 0;
  for (double rate : {8000.0, 11025.0, 44100.0, 48000.0, 96000.0}) {
    const HilbertFir fir = design_hilbert_fir(rate);
    EXPECT_EQ(fir.half_length % 2, 1) << rate;
    EXPECT_EQ(fir.odd_taps.size(), static_cast<size_t>(fir.half_length) + 1);
    EXPECT_GT(fir.half_length, previous_half_length) << "more taps for a higher rate";
    previous_half_length = fir.half_length;
    for (double hz = hilbert_low_edge_hz; hz <= rate / 2 - hilbert_low_edge_hz; hz += rate / 997)
      ASSERT_NEAR(hilbert_fir_gain(fir, rate, hz), 1.0, 0.0035) << hz << " Hz at " << rate << " Hz";
    EXPECT_LT(std::fabs(hilbert_fir_gain(fir, rate, 20.0)), 0.5) << "no gain near 0 Hz, where it must change sign";
  }
}

TEST(RxShift, MovesAToneDownByTheShiftAndLeavesNoMirrorImage) {
  struct Case {
    double rate_hz, tone_hz, shift_hz;
  };
  const Case cases[] = {{8000, 1000, 150},  {48000, 1000, 150}, {8000, 700, -150},  {44100, 2000, 1150},
                        {48000, 1850, 1000}, {11025, 850, 0},   {8000, 400, -1600}, {48000, 2400, 2200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tone_hz << " Hz shifted by " << c.shift_hz << " at " << c.rate_hz << " Hz");
    const size_t n = static_cast<size_t>(c.rate_hz);   // one second
    RxShift shift(memory_source(tone(c.rate_hz, c.tone_hz, 0.5, n), c.rate_hz), c.shift_hz);
    EXPECT_EQ(shift.shift_hz(), c.shift_hz);
    const std::vector<float> out = read_all(shift);
    ASSERT_EQ(out.size(), n);
    // Half a second well inside the tone.
    const size_t from = n / 4, count = n / 2;
    const double heard = c.tone_hz - c.shift_hz;
    EXPECT_NEAR(db(amplitude_at(out, from, count, c.rate_hz, heard) / 0.5), 0.0, 0.05) << "at " << heard << " Hz";
    if (c.shift_hz == 0) continue;
    EXPECT_LT(db(amplitude_at(out, from, count, c.rate_hz, c.tone_hz + c.shift_hz) / 0.5), -50)
        << "the image at " << c.tone_hz + c.shift_hz << " Hz";
    EXPECT_LT(db(amplitude_at(out, from, count, c.rate_hz, c.tone_hz) / 0.5), -50) << "the tone where it was";
  }
}

// Each output sample as its definition makes it, in double precision:
// x[n] cos(phase) + (the Hilbert FIR's taps over x about n) sin(phase), the
// oscillator at phase 0 at the first of the filter's outputs (M before
// sample 0's), however the audio comes and is read.
TEST(RxShift, EachSampleIsItsCentreAndItsHilbertTurnedByTheOscillator) {
  struct Case {
    double rate_hz, shift_hz;
    size_t piece, block;
  };
  const Case cases[] = {{48000, 150, 1024, 1024}, {48000, 150, 1, 7},  {48000, -900, 3, 1024},
                        {8000, 150, 5, 2},        {8000, 2000, 1024, 3}, {44100, 40, 2, 1021}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.shift_hz << " Hz at " << c.rate_hz << " Hz, in pieces of " << c.piece
                                    << ", read " << c.block);
    const size_t n = 3000;
    std::vector<float> x(n);
    uint32_t lcg = 3;
    for (float& v : x) {
      lcg = lcg * 1664525u + 1013904223u;
      v = static_cast<float>(static_cast<double>(lcg >> 8) / 8388608.0 - 1.0) * 0.5f;
    }
    RxShift shift(memory_source(x, c.rate_hz, c.piece), c.shift_hz);
    const std::vector<float> out = read_all(shift, c.block);
    ASSERT_EQ(out.size(), n);
    const HilbertFir fir = design_hilbert_fir(c.rate_hz);
    const int m = fir.half_length;
    const double step = 2.0 * std::numbers::pi * c.shift_hz / c.rate_hz;
    double worst = 0;
    for (size_t i = 0; i < n; ++i) {
      double hilbert = 0;
      for (size_t j = 0; j < fir.odd_taps.size(); ++j) {
        const int64_t at = static_cast<int64_t>(i) - m + 2 * static_cast<int64_t>(j);
        if (at >= 0 && at < static_cast<int64_t>(n)) hilbert += fir.odd_taps[j] * static_cast<double>(x[at]);
      }
      const double phase = step * static_cast<double>(static_cast<int64_t>(i) + m);
      const double want = x[i] * std::cos(phase) + hilbert * std::sin(phase);
      worst = std::max(worst, std::fabs(out[i] - want));
    }
    EXPECT_LT(worst, 2e-5);
  }
}

TEST(RxShift, WithoutAShiftTheAudioComesThroughSampleForSample) {
  std::vector<float> in(5000);
  uint32_t lcg = 99;
  for (float& s : in) {
    lcg = lcg * 1664525u + 1013904223u;
    s = static_cast<float>(lcg >> 8) / 8388608.0f - 1.0f;
  }
  // Read in pieces smaller and larger than the filter's delay, from sources
  // that give less than asked; and a recording shorter than the delay.
  struct Case {
    size_t length, piece, block;
  };
  const Case cases[] = {{5000, 1, 700}, {5000, 333, 700}, {5000, 4096, 700}, {5000, 1024, 3}, {10, 1024, 700}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.length << " samples in pieces of " << c.piece << ", read " << c.block);
    const std::vector<float> part(in.begin(), in.begin() + static_cast<ptrdiff_t>(c.length));
    RxShift shift(memory_source(part, 8000, c.piece), 0);
    std::vector<float> out, buffer(c.block);
    while (!shift.ended()) {
      const size_t got = shift.read(buffer.data(), buffer.size());
      ASSERT_TRUE(got > 0 || shift.ended()) << "a file gives 0 only at its end";
      out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(got));
    }
    ASSERT_EQ(out, part);
    EXPECT_EQ(shift.read(buffer.data(), buffer.size()), 0u);
  }
}

// Without a shift the window's stage changes nothing that is decoded: a
// sample that is not a number (from a float file) stays one sample, as
// without the stage, and does not spread over the filter's length.
TEST(RxShift, WithoutAShiftANonFiniteSampleStaysAlone) {
  std::vector<float> in = tone(8000, 900, 0.5, 2000);
  in[700] = std::numeric_limits<float>::quiet_NaN();
  in[1300] = std::numeric_limits<float>::infinity();
  RxShift shift(memory_source(in, 8000, 256), 0);
  const std::vector<float> out = read_all(shift, 300);
  ASSERT_EQ(out.size(), in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    if (std::isnan(in[i])) EXPECT_TRUE(std::isnan(out[i])) << "sample " << i;
    else EXPECT_EQ(out[i], in[i]) << "sample " << i;
  }
}

TEST(RxShift, AChangedShiftTakesEffectWithoutAClick) {
  const double rate = 8000, amplitude = 0.5;
  RxShift shift(memory_source(tone(rate, 1000, amplitude, 16000), rate), 150);
  std::vector<float> out;
  float buffer[256];
  const double shifts[] = {150, 300, -200, 0, 420};
  for (size_t k = 0; k < 60; ++k) {
    if (k % 12 == 0) shift.set_shift_hz(shifts[k / 12]);
    const size_t got = shift.read(buffer, std::size(buffer));
    out.insert(out.end(), buffer, buffer + got);
  }
  // Past the filter's start, the output is a sine of the tone's amplitude whose
  // frequency jumps: no sample moves further than the fastest of them can.
  const size_t m = static_cast<size_t>(shift.delay_samples());
  const double fastest_step = 2.0 * std::numbers::pi * 1200 / rate * amplitude;
  double largest_step = 0, peak = 0;
  for (size_t i = m; i + 1 < out.size(); ++i) {
    largest_step = std::max(largest_step, static_cast<double>(std::fabs(out[i + 1] - out[i])));
    peak = std::max(peak, static_cast<double>(std::fabs(out[i])));
  }
  EXPECT_LT(largest_step, fastest_step * 1.02);
  EXPECT_NEAR(peak, amplitude, 0.01);
  EXPECT_EQ(shift.shift_hz(), 420);
  shift.set_shift_hz(4000);
  EXPECT_EQ(shift.shift_hz(), RxShift::max_shift_hz);
  shift.set_shift_hz(-4000);
  EXPECT_EQ(shift.shift_hz(), -RxShift::max_shift_hz);
}

TEST(RxShift, ALiveSourceIsPassedOnAsItComesAndNeverFlushed) {
  RxShift shift(memory_source(tone(8000, 900, 0.5, 3000), 8000, 1000, true), 50);
  EXPECT_TRUE(shift.live());
  EXPECT_EQ(shift.describe(), "memory");
  const std::vector<float> out = read_all(shift);
  EXPECT_EQ(out.size(), 3000u - static_cast<size_t>(shift.delay_samples())) << "what has come through the filter";
  EXPECT_EQ(shift.frames_captured(), 3000);
  float buffer[16];
  EXPECT_EQ(shift.read(buffer, 16), 0u);
  EXPECT_FALSE(shift.ended());
}

TEST(RxShift, ALiveSourceWithoutAShiftComesThroughAtOnceUntilTuned) {
  // 1000 Hz at 48 kHz, captured in device blocks of 512 frames.
  const double rate = 48000, amplitude = 0.5;
  const std::vector<float> in = tone(rate, 1000, amplitude, 48000);
  RxShift shift(memory_source(in, rate, 512, true), 0);
  EXPECT_EQ(shift.delay_samples(), 0);
  std::vector<float> untuned, tuned, back;
  float buffer[512];
  while (untuned.size() < 16000)
    if (size_t got = shift.read(buffer, 512)) untuned.insert(untuned.end(), buffer, buffer + got);
  // Each block as it came: nothing held back, nothing changed.
  ASSERT_EQ(untuned, std::vector<float>(in.begin(), in.begin() + static_cast<ptrdiff_t>(untuned.size())));

  shift.set_shift_hz(150);
  const size_t m = static_cast<size_t>(shift.delay_samples());
  EXPECT_GT(m, 0u);
  while (tuned.size() < 16000)
    if (size_t got = shift.read(buffer, 512)) tuned.insert(tuned.end(), buffer, buffer + got);
  // From the first block on: the tone at 850 Hz, none left at 1000 Hz, as
  // many samples out as came in.
  EXPECT_NEAR(db(amplitude_at(tuned, 0, 8192, rate, 850) / amplitude), 0.0, 0.05);
  EXPECT_LT(db(amplitude_at(tuned, 0, 8192, rate, 1000) / amplitude), -50);
  EXPECT_EQ(shift.frames_captured(), static_cast<int64_t>(untuned.size() + tuned.size()));

  shift.set_shift_hz(0);
  const size_t back_from = untuned.size() + tuned.size();
  while (size_t got = shift.read(buffer, 512)) back.insert(back.end(), buffer, buffer + got);
  ASSERT_EQ(back, std::vector<float>(in.begin() + static_cast<ptrdiff_t>(back_from), in.end()));
}

}  // namespace
}  // namespace machine
