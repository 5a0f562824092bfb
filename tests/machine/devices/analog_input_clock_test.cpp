// The card's analogue input with its clock trimmed: what the DSP sees of a
// tone and where a file ends, at a fixed trim and at none; and the automatic
// trim following its estimate.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "machine/core/clock.h"
#include "machine/devices/soundblaster/analog_input.h"
#include "machine/devices/soundblaster/sb16.h"
#include "machine/radio/clock_estimator.h"

namespace {

using machine::AnalogInput;
using machine::InputClockTrim;
using machine::InputJack;
using machine::pit_input_hz;
using machine::Sb16Mixer;

constexpr int64_t tick_cycles = 487;   // the program's timer divisor for 2450 Hz
constexpr double pi = std::numbers::pi;

// A tone at rate_hz for `seconds`, keyed by `keying` (on when it returns
// true for the source second) or held.
class TestSource : public machine::AudioSource {
 public:
  TestSource(double rate_hz, double tone_hz, double seconds, std::function<bool(double)> keying = {})
      : rate_(rate_hz), tone_(tone_hz), total_(static_cast<int64_t>(seconds * rate_hz)), keying_(std::move(keying)) {}
  double rate_hz() const override { return rate_; }
  size_t read(float* out, size_t max_frames) override {
    const int64_t until = live_ ? std::min(available_, total_) : total_;
    const size_t n = static_cast<size_t>(std::max<int64_t>(0, std::min<int64_t>(static_cast<int64_t>(std::min<size_t>(max_frames, 700)), until - pos_)));
    for (size_t i = 0; i < n; ++i, ++pos_) {
      const double t = static_cast<double>(pos_) / rate_;
      const bool on = !keying_ || keying_(t);
      out[i] = on ? static_cast<float>(0.5 * std::sin(2 * pi * tone_ * t)) : 0.0f;
    }
    return n;
  }
  bool ended() const override { return !live_ && pos_ >= total_; }
  bool live() const override { return live_; }
  std::string describe() const override { return "test"; }
  // A capture device: it has captured `frames` so far.
  void capture_until(int64_t frames) {
    live_ = true;
    available_ = frames;
  }

 private:
  double rate_, tone_;
  bool live_ = false;
  int64_t available_ = 0;
  int64_t total_, pos_ = 0;
  std::function<bool(double)> keying_;
};

void program_startup(Sb16Mixer& m) {
  m.write(0x3D, 0x19);
  m.write(0x3E, 0x19);
  m.write(0x43, 0x01);
}

// The DSP's view at the timer's interrupts, with the halts between them
// where values are made ahead.
std::vector<float> convert(AnalogInput& in, int64_t ticks) {
  std::vector<float> v;
  for (int64_t k = 1; k <= ticks; ++k) {
    in.before_halt();
    v.push_back(in.adc_input_at(k * tick_cycles));
  }
  return v;
}

// The frequency (in hertz of machine time) of the strongest component near
// around_hz, by a fine search of the Hann-windowed spectrum.
double peak_hz(const std::vector<float>& x, double around_hz) {
  const double dsp_hz = static_cast<double>(pit_input_hz) / tick_cycles;
  auto magnitude = [&](double f) {
    std::complex<double> acc = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
      const double w = 0.5 - 0.5 * std::cos(2 * pi * static_cast<double>(i) / static_cast<double>(x.size()));
      acc += w * x[i] * std::polar(1.0, -2 * pi * f * static_cast<double>(i) / dsp_hz);
    }
    return std::abs(acc);
  };
  double best_f = around_hz, best = 0;
  for (double f = around_hz - 6; f <= around_hz + 6; f += 0.05) {
    if (const double m = magnitude(f); m > best) best = m, best_f = f;
  }
  for (double step = 0.025; step > 1e-4; step /= 2) {
    const double lo = magnitude(best_f - step), hi = magnitude(best_f + step);
    if (lo > best) best = lo, best_f -= step;
    else if (hi > best) best = hi, best_f += step;
  }
  return best_f;
}

TEST(AnalogInputClock, NoTrimAndAZeroTrimSeeTheUntrimmedValues) {
  Sb16Mixer mixer;
  program_startup(mixer);
  for (double rate : {8000.0, 44100.0}) {
    AnalogInput plain(mixer, InputJack::mic, std::make_unique<TestSource>(rate, 850, 10));
    AnalogInput none(mixer, InputJack::mic, std::make_unique<TestSource>(rate, 850, 10), {InputClockTrim::Mode::none, 0});
    AnalogInput zero(mixer, InputJack::mic, std::make_unique<TestSource>(rate, 850, 10), {InputClockTrim::Mode::fixed, 0});
    const std::vector<float> want = convert(plain, 2450 * 5);
    EXPECT_EQ(convert(none, 2450 * 5), want) << rate;
    EXPECT_EQ(convert(zero, 2450 * 5), want) << rate;
    EXPECT_EQ(zero.clock_trim_ppm(), 0.0);
    EXPECT_FALSE(zero.clock_estimate_ppm().has_value());
  }
}

TEST(AnalogInputClock, AFixedTrimReadsTheAudioSlowerOrFaster) {
  Sb16Mixer mixer;
  program_startup(mixer);
  struct Case {
    double rate_hz, ppm;
  };
  const Case cases[] = {{8000, 0}, {8000, 1000}, {8000, -1000}, {44100, 5000}, {11025, -20000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ppm);
    AnalogInput in(mixer, InputJack::mic, std::make_unique<TestSource>(c.rate_hz, 850, 30),
                   {InputClockTrim::Mode::fixed, c.ppm});
    EXPECT_EQ(in.clock_trim_ppm(), c.ppm);
    // A sender whose clock ran fast sent its 850 Hz high: trimmed, it sounds 850 Hz again.
    const std::vector<float> x = convert(in, 2450 * 8);
    EXPECT_NEAR(peak_hz(x, 850.0 / (1.0 + c.ppm * 1e-6)), 850.0 / (1.0 + c.ppm * 1e-6), 0.01);
  }
}

TEST(AnalogInputClock, AFileEndsLaterWhenReadSlower) {
  Sb16Mixer mixer;
  for (double ppm : {-1000.0, 0.0, 1000.0, 20000.0}) {
    SCOPED_TRACE(ppm);
    AnalogInput in(mixer, InputJack::mic, std::make_unique<TestSource>(8000, 850, 100),
                   {InputClockTrim::Mode::fixed, ppm});
    const double end_s = (100.0 + AnalogInput::tail_seconds) * (1.0 + ppm * 1e-6);
    EXPECT_FALSE(in.consumed_by(machine::cycles_from_seconds(end_s - 0.002)));
    EXPECT_TRUE(in.consumed_by(machine::cycles_from_seconds(end_s + 0.002)));
  }
}

TEST(AnalogInputClock, TheAutomaticTrimFollowsItsEstimate) {
  // Random half-pixels lasting ten timer periods / (1 + e).
  constexpr double ppm = 700.0;
  std::mt19937 rng(5);
  std::vector<bool> bits(6000);
  for (size_t k = 0; k < bits.size(); ++k) bits[k] = rng() % 10 < 3;
  const double half_pixel_s = 10.0 * tick_cycles / pit_input_hz / (1.0 + ppm * 1e-6);
  Sb16Mixer mixer;
  program_startup(mixer);
  AnalogInput in(mixer, InputJack::mic,
                 std::make_unique<TestSource>(44100, 850, 20,
                                              [&](double t) { return bits[static_cast<size_t>(t / half_pixel_s)]; }),
                 {InputClockTrim::Mode::automatic, 0}, machine::clock_estimator_factory());
  double trim_at_estimate = NAN;
  for (int64_t k = 1; k <= 2450 * 19; ++k) {
    in.before_halt();
    in.adc_input_at(k * tick_cycles);
    if (k == 2450 * 2) {
      // Nothing yet after two seconds: the audio is taken at its own clock.
      EXPECT_FALSE(in.clock_estimate_ppm().has_value());
      EXPECT_EQ(in.clock_trim_ppm(), 0.0);
    }
    if (in.clock_estimate_ppm() && std::isnan(trim_at_estimate)) trim_at_estimate = in.clock_trim_ppm();
  }
  ASSERT_TRUE(in.clock_estimate_ppm().has_value());
  EXPECT_NEAR(trim_at_estimate, ppm, 50.0) << "the first estimate, taken at once";
  EXPECT_NEAR(*in.clock_estimate_ppm(), ppm, 3.0);
  EXPECT_EQ(in.clock_trim_ppm(), *in.clock_estimate_ppm());
}

TEST(AnalogInputClock, ALiveDeviceTrimmedKeepsPlaying) {
  // A device's audio comes at its own clock, the machine's; trimmed, it is
  // taken a little slower or faster than it comes: now and then the queue
  // starts afresh a little ahead or drops a backlog, and the tone plays on.
  Sb16Mixer mixer;
  program_startup(mixer);
  for (double ppm : {-20000.0, -1000.0, 1000.0, 20000.0}) {
    SCOPED_TRACE(ppm);
    auto device = std::make_unique<TestSource>(8000, 850, 1e6);
    TestSource& captured = *device;
    captured.capture_until(0);
    AnalogInput in(mixer, InputJack::mic, std::move(device), {InputClockTrim::Mode::fixed, ppm});
    int64_t quiet = 0, held = 0, ticks = 0;
    float last = 0.0f;
    for (int64_t k = 1; k <= 2450 * 120; ++k) {
      const int64_t t = k * tick_cycles;
      if (k % 49 == 0) captured.capture_until(t * 8000 / pit_input_hz);   // blocks of 20 ms
      const float v = in.adc_input_at(t);
      if (k > 2450) {
        ++ticks;
        quiet += std::fabs(v) < 1.0f;
        held += v == last;
      }
      last = v;
    }
    // The tone's samples are seldom near zero (1 in 100) and never the same
    // twice running; the fresh starts add a few of each. Taken faster than
    // it comes, the audio is missing that share of the time, and the last
    // value is held meanwhile.
    EXPECT_LT(static_cast<double>(quiet) / static_cast<double>(ticks), 0.02);
    EXPECT_LT(static_cast<double>(held) / static_cast<double>(ticks), 0.001 + (ppm < 0 ? -1.5e-6 * ppm : 0.0));
  }
}

}  // namespace
