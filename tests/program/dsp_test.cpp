// The sound card's DSP as the program uses it: detection across the four
// bases, the missing-card exit, direct-mode capture into the sample ring and
// the ring's wrap, overrun and waiting behaviour.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>

#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "common/platform.h"
#include "common/settings.h"
#include "sample_sequence.h"
#include "machine/pc.h"
#include "machine/devices/soundblaster/analog_input.h"
#include "machine/dsp/antialias_kernel.h"
#include "machine/devices/soundblaster/sb16.h"
#include "machine/frontends/audio_file_source.h"
#include "machine/frontends/key_script.h"
#include "machine/services/console.h"
#include "machine/services/exit_list.h"
#include "shell/program.h"
#include "soundcard/dsp.h"
#include "timing/timer.h"

namespace {

using machine::Pc;
using machine::PcConfig;
using machine::PortAccess;

using test_support::SequenceInput;

PcConfig card_at(std::optional<uint16_t> base) {
  PcConfig c;
  c.sb_base = base;
  return c;
}

// A machine whose run ends at 100 s of machine time, so that a getdat that
// would wait for ever fails the test instead of hanging it.
PcConfig bounded_card_at(uint16_t base) {
  PcConfig c = card_at(base);
  c.stop_at_cycles = 100 * machine::pit_input_hz;
  return c;
}

std::vector<PortAccess> without_interrupt_controller(const std::vector<PortAccess>& log) {
  std::vector<PortAccess> out;
  for (const PortAccess& a : log)
    if (a.port != 0x20) out.push_back(a);
  return out;
}

bool touched(const std::vector<PortAccess>& log, uint16_t first, uint16_t last) {
  for (const PortAccess& a : log)
    if (a.port >= first && a.port <= last) return true;
  return false;
}

size_t count_accesses(const std::vector<PortAccess>& log, uint16_t port, bool is_write) {
  size_t n = 0;
  for (const PortAccess& a : log)
    if (a.port == port && a.is_write == is_write) ++n;
  return n;
}

std::unique_ptr<machine::KeyScript> key_at(double seconds, uint16_t code) {
  std::vector<machine::KeyScriptEvent> events{
      {machine::cycles_from_seconds(seconds), machine::KeyScriptEvent::Kind::key, code, {}}};
  return std::make_unique<machine::KeyScript>(std::move(events));
}

Pc::RunResult run_initdsp(Pc& m) {
  return m.run([] {
    program_load();
    initdsp();
    return 0;
  });
}

TEST(InitDsp, FindsACardAtEachBaseAndTriesNothingAbove) {
  for (uint16_t base : {uint16_t{0x220}, uint16_t{0x240}, uint16_t{0x260}, uint16_t{0x280}}) {
    SCOPED_TRACE(testing::Message() << std::hex << base);
    Pc m{card_at(base)};
    std::vector<PortAccess> log;
    m.core().bus().set_observer([&](const PortAccess& a) { log.push_back(a); });
    const auto result = run_initdsp(m);
    EXPECT_EQ(result.ended_by, machine::EndReason::program);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(iobase, base);
    EXPECT_EQ(m.sound_card()->dsp_resets(), 1u);
    log = without_interrupt_controller(log);
    // Bases below the card: one presence read each, which finds nothing there.
    size_t i = 0;
    for (uint16_t below = 0x220; below < base; below = static_cast<uint16_t>(below + 0x20), ++i) {
      ASSERT_LT(i, log.size());
      EXPECT_EQ(log[i].port, below);
      EXPECT_FALSE(log[i].is_write);
      EXPECT_EQ(log[i].value, 0xFF);
    }
    // At the card: presence read, reset pulse 1 then 0, then the answer 0xAA read.
    ASSERT_LT(i + 3, log.size());
    EXPECT_EQ(log[i].port, base);
    EXPECT_FALSE(log[i].is_write);
    EXPECT_TRUE(log[i + 1].is_write);
    EXPECT_EQ(log[i + 1].port, base + 6);
    EXPECT_EQ(log[i + 1].value, 1);
    EXPECT_TRUE(log[i + 2].is_write);
    EXPECT_EQ(log[i + 2].port, base + 6);
    EXPECT_EQ(log[i + 2].value, 0);
    EXPECT_EQ(log.back().port, base + 0xA);
    EXPECT_EQ(log.back().value, 0xAA);
    EXPECT_FALSE(touched(log, static_cast<uint16_t>(base + 0x10), 0x3FF)) << "a base above the card was tried";
    EXPECT_FALSE(touched(log, base + 4, base + 5)) << "detection touched the mixer";
  }
}

TEST(InitDsp, NoCardPrintsBothMessagesWaitsForAKeyAndExitsWithStatusOne) {
  Pc m{card_at(std::nullopt)};
  m.add_key_source(key_at(2.0, 0x1C0D));
  std::vector<PortAccess> log;
  m.core().bus().set_observer([&](const PortAccess& a) { log.push_back(a); });
  const auto result = run_initdsp(m);
  EXPECT_EQ(result.ended_by, machine::EndReason::program);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_GE(m.core().now_cycles(), machine::cycles_from_seconds(2.0)) << "ended before the key came";
  EXPECT_FALSE(m.keyboard().key_waiting()) << "the key was not taken";
  EXPECT_EQ(m.console().row_text(1).rfind("Sound Blaster not detected", 0), 0u) << m.console().screen_text();
  EXPECT_EQ(m.console().row_text(2).rfind("Hit any key to exit", 0), 0u) << m.console().screen_text();
  // Only the four presence reads; no reset pulse, no mixer, no timer, nothing at 0x2A0.
  log = without_interrupt_controller(log);
  ASSERT_EQ(log.size(), 4u);
  const uint16_t bases[] = {0x220, 0x240, 0x260, 0x280};
  for (size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(log[k].port, bases[k]);
    EXPECT_FALSE(log[k].is_write);
  }
  EXPECT_EQ(m.core().vector(8), m.bios().int8_entry());
  EXPECT_EQ(m.pit().counter0_divisor(), 65536u);
}

TEST(InitDsp, NoCardAndNoKeyLeftEndsTheRunForWantOfKeys) {
  Pc m{card_at(std::nullopt)};
  const auto result = run_initdsp(m);
  EXPECT_EQ(result.ended_by, machine::EndReason::no_key_input);
  EXPECT_EQ(result.exit_status, 3);
  EXPECT_FALSE(result.message.empty());
  // Both messages were out before the wait.
  EXPECT_NE(m.console().screen_text().find("Sound Blaster not detected"), std::string::npos);
  EXPECT_NE(m.console().screen_text().find("Hit any key to exit"), std::string::npos);
}

TEST(InitDsp, TwoCardsTheLowerBaseIsUsed) {
  Pc m{card_at(0x220)};
  machine::Sb16 second(0x240);
  m.core().bus().attach(0x240, 0x24F, &second);
  const auto result = run_initdsp(m);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(iobase, 0x220);
  EXPECT_EQ(m.sound_card()->dsp_resets(), 1u);
  EXPECT_EQ(second.dsp_resets(), 0u);
}

// Something at a base that is not a working DSP: it answers the presence read
// but never presents data, or presents the wrong byte.
class NotADsp : public machine::PortDevice {
 public:
  NotADsp(uint16_t base, bool presents_data, uint8_t data) : base_(base), presents_(presents_data), data_(data) {}
  uint8_t read_port(uint16_t port, int64_t) override {
    switch (port - base_) {
      case 0x0: return 0x00;
      case 0xE: return presents_ ? 0x80 : 0x00;
      case 0xA: return data_;
      default: return 0x00;
    }
  }
  void write_port(uint16_t, uint8_t, int64_t) override {}

 private:
  uint16_t base_;
  bool presents_;
  uint8_t data_;
};

TEST(InitDsp, ADeviceThatNeverAnswersIsGivenUpAfter65000Attempts) {
  struct Case {
    bool presents_data;
    uint8_t data;
    size_t status_reads, data_reads;
  };
  const Case cases[] = {
      {false, 0xAA, 65000, 0},      // bit 7 never set: attempts still count, nothing read
      {true, 0x55, 65000, 65000},   // a byte each time, never 0xAA
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "presents " << c.presents_data);
    Pc m{card_at(0x240)};
    NotADsp fake(0x220, c.presents_data, c.data);
    m.core().bus().attach(0x220, 0x22F, &fake);
    std::vector<PortAccess> log;
    m.core().bus().set_observer([&](const PortAccess& a) { log.push_back(a); });
    const auto result = run_initdsp(m);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(iobase, 0x240);
    EXPECT_EQ(count_accesses(log, 0x22E, false), c.status_reads);
    EXPECT_EQ(count_accesses(log, 0x22A, false), c.data_reads);
    EXPECT_EQ(count_accesses(log, 0x226, true), 2u);   // the reset pulse was given
  }
}

// ---- the sample ring ----

class RingTest : public ::testing::Test {
 protected:
  RingTest() : m(bounded_card_at(0x220)), scope(m) {
    program_load();
    m.keyboard().set_interactive(true);   // idles never end the run for want of keys
    initdsp();
  }
  void use_input(std::vector<int> bytes) {
    input = std::make_unique<SequenceInput>(std::move(bytes));
    m.connect_card_input(*input);
  }

  Pc m;
  Pc::Scope scope;
  std::unique_ptr<SequenceInput> input;
};

TEST_F(RingTest, ProducerIndexWrapsFrom4095ToZero) {
  use_input({0x5A, 0xC3});
  outbuf = 4095;
  inbuf = 4095;
  rxsampler();
  EXPECT_EQ(outbuf, 0);
  EXPECT_EQ(indat[4095], 0x5A);
  rxsampler();
  EXPECT_EQ(outbuf, 1);
  EXPECT_EQ(indat[0], 0xC3);
  EXPECT_EQ(getdat(), 0x5A);
  EXPECT_EQ(inbuf, 0);
  EXPECT_EQ(getdat(), 0xC3);
  EXPECT_EQ(inbuf, 1);
}

TEST_F(RingTest, EverySampleValueComesBackUnsignedAndInOrder) {
  std::vector<int> all(256);
  for (int v = 0; v < 256; ++v) all[v] = v;
  use_input(all);
  for (int v = 0; v < 256; ++v) rxsampler();
  for (int v = 0; v < 256; ++v) {
    const int16_t got = getdat();
    EXPECT_EQ(got, v);
    EXPECT_GE(got, 0);
  }
  EXPECT_EQ(inbuf, outbuf);
}

TEST_F(RingTest, LagOfMoreThanTheRingYieldsOnlyTheNewestSamples) {
  for (int k : {1, 100, 4095}) {
    SCOPED_TRACE(k);
    std::vector<int> bytes(4096 + k);
    for (size_t n = 0; n < bytes.size(); ++n) bytes[n] = static_cast<int>((n * 7 + n / 256) & 0xFF);
    use_input(bytes);
    outbuf = inbuf = 0;
    for (size_t n = 0; n < bytes.size(); ++n) rxsampler();
    ASSERT_EQ(outbuf, k);
    for (int j = 0; j < k; ++j) ASSERT_EQ(getdat(), bytes[4096 + j]) << "sample " << j;
    EXPECT_EQ(inbuf, outbuf);
  }
}

TEST_F(RingTest, GetdatOnAnEmptyRingReturnsAfterTheNextTick) {
  use_input({17, 201, 99});
  GRABTIMER();
  ASSERT_EQ(SETTIMERHANDLER(0, 2450, rxsampler), 0);
  const int64_t installed = m.core().now_cycles();
  const uint64_t interrupts = m.core().interrupts_delivered(0);
  EXPECT_EQ(getdat(), 17);
  EXPECT_EQ(m.core().interrupts_delivered(0), interrupts + 1);
  ASSERT_EQ(input->times.size(), 1u);
  EXPECT_GE(input->times[0], installed + 487);
  EXPECT_LT(input->times[0], installed + 487 + 100);
  EXPECT_GE(m.core().now_cycles(), input->times[0]);
  EXPECT_EQ(getdat(), 201);
  EXPECT_EQ(m.core().interrupts_delivered(0), interrupts + 2);
  RESETTIMER();
}

TEST_F(RingTest, LagOfExactlyTheRingLooksEmpty) {
  std::vector<int> bytes(4097);
  for (size_t n = 0; n < bytes.size(); ++n) bytes[n] = static_cast<int>(n & 0xFF);
  bytes[4096] = 0xEE;
  use_input(bytes);
  for (int n = 0; n < 4096; ++n) rxsampler();
  EXPECT_EQ(outbuf, inbuf);
  // So getdat waits for the next sample rather than handing out the 4096 old ones.
  GRABTIMER();
  ASSERT_EQ(SETTIMERHANDLER(0, 2450, rxsampler), 0);
  const uint64_t interrupts = m.core().interrupts_delivered(0);
  EXPECT_EQ(getdat(), 0xEE);
  EXPECT_EQ(m.core().interrupts_delivered(0), interrupts + 1);
  RESETTIMER();
}

TEST_F(RingTest, CaptureRunsAt2450SamplesASecondOfMachineTime) {
  std::vector<int> bytes(3 * 2450);
  for (size_t n = 0; n < bytes.size(); ++n) bytes[n] = static_cast<int>((n * 13) & 0xFF);
  use_input(bytes);
  GRABTIMER();
  ASSERT_EQ(SETTIMERHANDLER(0, 2450, rxsampler), 0);
  const int64_t start = m.core().now_cycles();
  for (size_t n = 0; n < 2 * 2450; ++n) ASSERT_EQ(getdat(), bytes[n]) << n;
  // 4900 samples take 4900 periods of 487 cycles.
  EXPECT_NEAR(machine::seconds_from_cycles(m.core().now_cycles() - start), 4900.0 * 487 / 1193181, 1e-3);
  for (size_t n = 1; n < input->times.size(); ++n) {
    const int64_t step = input->times[n] - input->times[n - 1];
    ASSERT_NEAR(static_cast<double>(step), 487.0, 20.0) << n;
  }
  RESETTIMER();
}

// ---- a recording in, samples out ----

// A band-limited pattern: a few tones below 1000 Hz, well inside the pass band
// of the card's anti-alias filter, in file full scale.
struct Tone {
  double hz, amplitude, phase;
};
const Tone pattern_tones[] = {{210.0, 0.30, 0.3}, {455.0, 0.20, 1.1}, {730.0, 0.12, 2.0}};
double pattern_at(double t_s) {
  double v = 0;
  for (const Tone& tone : pattern_tones) v += tone.amplitude * std::sin(2 * M_PI * tone.hz * t_s + tone.phase);
  return v;
}

// Writes the pattern as a float WAV; in stereo the two channels differ by an
// offset that the mix to mono cancels.
std::string write_pattern_wav(const std::string& name, int rate_hz, int channels, double seconds) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            (name + "_" + std::to_string(::getpid()) + ".wav")).string();
  SF_INFO info{};
  info.samplerate = rate_hz;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
  if (!f) return path;
  const auto frames = static_cast<size_t>(seconds * rate_hz);
  std::vector<float> data;
  for (size_t n = 0; n < frames; ++n) {
    const double v = pattern_at(static_cast<double>(n) / rate_hz);
    if (channels == 1) {
      data.push_back(static_cast<float>(v));
    } else {
      const double offset = 0.25 * std::sin(2 * M_PI * 333.0 * static_cast<double>(n) / rate_hz);
      data.push_back(static_cast<float>(v + offset));
      data.push_back(static_cast<float>(v - offset));
    }
  }
  EXPECT_EQ(sf_writef_float(f, data.data(), static_cast<sf_count_t>(frames)), static_cast<sf_count_t>(frames));
  sf_close(f);
  return path;
}

// Passes conversions through to the card's analogue input and notes their times.
class TimedInput : public machine::CardInputSignal {
 public:
  explicit TimedInput(machine::CardInputSignal& inner) : inner_(inner) {}
  float adc_input_at(int64_t t) override {
    times.push_back(t);
    return inner_.adc_input_at(t);
  }
  bool consumed_by(int64_t t) override { return inner_.consumed_by(t); }
  void before_halt() override { inner_.before_halt(); }
  std::vector<int64_t> times;

 private:
  machine::CardInputSignal& inner_;
};

// What the DSP should read at machine time t: the pattern at the working rate,
// weighted by the anti-alias filter's continuous kernel at the exact instant,
// at the microphone's gain of 128 steps per full scale with the AGC off,
// quantised to a byte.
class ExpectedCapture {
 public:
  ExpectedCapture() : rate_(machine::AnalogInput::converted_rate_hz), kernel_(rate_) {}
  int byte_at(int64_t t) {
    const double p = static_cast<double>(t) * rate_ / machine::pit_input_hz;
    const int64_t i = static_cast<int64_t>(std::floor(p));
    double sum = 0, weights = 0;
    for (int j = 0; j < kernel_.taps(); ++j) {
      const int64_t k = i - (kernel_.before_point() - 1) + j;
      const double w = kernel_.weight(static_cast<double>(k) - p);
      weights += w;
      if (k >= 0) sum += w * pattern_at(static_cast<double>(k) / rate_);
    }
    const double v = 128.0 * sum / weights;
    return static_cast<int>(std::clamp<long>(std::lround(128.0 + v), 0, 255));
  }

 private:
  double rate_;
  machine::AntialiasKernel kernel_;
};

TEST(CaptureFromAFile, GetdatHandsOutThePatternInOrderAt2450ASecond) {
  struct Case {
    int rate_hz, channels;
  };
  const Case cases[] = {{2450, 1}, {8000, 1}, {44100, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate_hz << " Hz, " << c.channels << " channel(s)");
    const std::string path = write_pattern_wav("spine_pattern", c.rate_hz, c.channels, 3.0);
    std::string error;
    auto source = machine::open_audio_file(path, error);
    ASSERT_NE(source, nullptr) << error;

    Pc m{bounded_card_at(0x220)};
    Pc::Scope scope(m);
    m.keyboard().set_interactive(true);
    m.sound_card()->mixer().write(0x43, 0x01);   // AGC off, so the gain is fixed
    machine::AnalogInput analog(m.sound_card()->mixer(), machine::InputJack::mic, std::move(source));
    TimedInput timed(analog);
    m.connect_card_input(timed);
    program_load();
    initdsp();
    outbuf = inbuf = 0;
    GRABTIMER();
    ASSERT_EQ(SETTIMERHANDLER(0, 2450, rxsampler), 0);
    const int64_t start = m.core().now_cycles();

    const size_t n = 2 * 2450;
    std::vector<int> got(n);
    for (size_t k = 0; k < n; ++k) got[k] = getdat();
    RESETTIMER();
    ASSERT_GE(timed.times.size(), n);
    // 2450 conversions a second of machine time, one per interrupt.
    EXPECT_NEAR(machine::seconds_from_cycles(timed.times[n - 1] - start), (n - 1 + 1) * 487.0 / 1193181.0, 0.001);
    for (size_t k = 1; k < n; ++k) ASSERT_NEAR(static_cast<double>(timed.times[k] - timed.times[k - 1]), 487.0, 20.0);

    ExpectedCapture expected;
    int worst = 0, peak = 0;
    size_t first_compared = 0;
    for (size_t k = 0; k < n; ++k) {
      const int want = expected.byte_at(timed.times[k]);
      if (timed.times[k] < machine::cycles_from_seconds(0.1)) continue;   // the resampler's start-up ringing
      if (first_compared == 0) first_compared = k;
      worst = std::max(worst, std::abs(got[k] - want));
      peak = std::max(peak, std::abs(got[k] - 128));
      if (std::abs(got[k] - want) > 1) {
        ADD_FAILURE() << "sample " << k << ": got " << got[k] << ", expected " << want;
        break;
      }
    }
    EXPECT_LE(worst, 1);
    EXPECT_GT(first_compared, 0u);
    EXPECT_GT(peak, 60) << "the pattern's peaks (about 0.6 of full scale) did not come through";
    std::filesystem::remove(path);
  }
}

}  // namespace
