// The card's output path: mixer levels on the synthesizer's audio, level
// changes at their machine time, resampling to the sink's rate, the WAV file.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

#include "machine/pc.h"
#include "machine/devices/opl/opl2.h"
#include "machine/devices/soundblaster/analog_output.h"
#include "machine/frontends/wav_file_sink.h"

namespace {

using machine::Pc;
using machine::PcConfig;
using machine::Opl2;

struct CaptureSink : machine::AudioSink {
  explicit CaptureSink(double rate, std::vector<float>* out) : rate_(rate), out_(out) {}
  double rate_hz() const override { return rate_; }
  void write(const float* in, size_t frames) override { out_->insert(out_->end(), in, in + frames); }
  bool finish() override {
    ++*finishes;
    return true;
  }
  bool live() const override { return false; }
  double rate_;
  std::vector<float>* out_;
  int* finishes = &finish_count;
  int finish_count = 0;
};

void write_reg(Pc& m, uint8_t reg, uint8_t value) {
  m.core().port_out(Opl2::address_port, reg);
  m.core().port_out(Opl2::data_port, value);
}
void sine_on(Pc& m) {
  const uint8_t regs[][2] = {{0x01, 0x20}, {0x20, 0x00}, {0x23, 0x21}, {0x40, 0x3F}, {0x43, 0x00},
                             {0x60, 0x00}, {0x63, 0xDF}, {0x80, 0x00}, {0x83, 0x0E}, {0xE0, 0x00},
                             {0xE3, 0x00}, {0xC0, 0x00}, {0xA0, 0x2D}, {0xB0, 0x36}};
  for (const auto& r : regs) write_reg(m, r[0], r[1]);
}
void mixer(Pc& m, uint8_t reg, uint8_t value) {
  const uint16_t base = m.sound_card()->base();
  m.core().port_out(base + machine::sb_mixer_address_offset, reg);
  m.core().port_out(base + machine::sb_mixer_data_offset, value);
}
double rms(const std::vector<float>& x, size_t from, size_t to) {
  double s = 0;
  for (size_t i = from; i < to; ++i) s += double(x[i]) * x[i];
  return std::sqrt(s / (to - from));
}
double db(double ratio) { return 20 * std::log10(ratio); }

// RMS of a held tone at the sink, 50 ms..250 ms after key-on, with the given mixer values.
double held_tone_rms(uint8_t fm, uint8_t master, uint8_t gain) {
  Pc m(PcConfig{});
  Pc::Scope scope(m);
  std::vector<float> out;
  m.connect_audio_sink(std::make_unique<CaptureSink>(48000, &out));
  machine::AnalogOutput& path = *m.card_output();
  mixer(m, 0x34, fm);
  mixer(m, 0x30, master);
  mixer(m, 0x41, gain);
  sine_on(m);
  m.core().advance(machine::cycles_from_ms(300));
  path.finish(m.core().now_cycles());
  return rms(out, 48000 / 20, 48000 / 4);
}

TEST(AnalogOutput, MixerLevelsScaleTheOutputByTheirDecibels) {
  const double reference = held_tone_rms(0xF8, 0xF8, 0x00);   // 0 dB, 0 dB, x1
  // A full-level carrier peaks at about 4084 of 32768: RMS about -21 dBFS.
  EXPECT_NEAR(db(reference), -21.1, 0.5);
  struct Case { uint8_t fm, master, gain; double expected_db; };
  const Case cases[] = {
      {0xD0, 0xD0, 0x00, -20.0},   // the program's start-up levels: -10 dB each
      {0xF8, 0x00, 0x00, -62.0},   // master at its lowest
      {0x00, 0xF8, 0x00, -62.0},   // FM at its lowest
      {0xF0, 0xE8, 0x00, -6.0},    // levels 30 and 29
      {0xF8, 0xF8, 0x40, 6.02},    // output gain x2
      {0xF8, 0xF8, 0x80, 12.04},   // x4
      {0xD0, 0xF8, 0xC0, 8.06},    // -10 dB with x8
      {0xD7, 0xD3, 0x3F, -20.0},   // the low bits mean nothing
  };
  for (const Case& c : cases)
    EXPECT_NEAR(db(held_tone_rms(c.fm, c.master, c.gain) / reference), c.expected_db, 0.5)
        << std::hex << int(c.fm) << " " << int(c.master) << " " << int(c.gain);
}

TEST(AnalogOutput, LevelChangeActsAtItsMachineTimeDuringAHeldTone) {
  // The tune-up holds the tone without FM writes while the master level changes.
  Pc m(PcConfig{});
  Pc::Scope scope(m);
  std::vector<float> out;
  m.connect_audio_sink(std::make_unique<CaptureSink>(48000, &out));
  machine::AnalogOutput& path = *m.card_output();
  mixer(m, 0x34, 0xF8);
  mixer(m, 0x30, 0xF8);
  sine_on(m);
  m.core().advance(machine::cycles_from_ms(200));
  mixer(m, 0x30, 0xA8);   // level 21: -20 dB
  const double change_s = machine::seconds_from_cycles(m.core().now_cycles());
  m.core().advance(machine::cycles_from_ms(200));
  path.finish(m.core().now_cycles());
  const size_t at = static_cast<size_t>(change_s * 48000);
  const double before = rms(out, at - 4800, at - 240), after = rms(out, at + 240, at + 4800);
  EXPECT_NEAR(db(after / before), -20.0, 0.5);
}

// A sink at the chip's own rate gets the chip's samples one for one, at the
// mixer's gain, with no resampler's delay or tail.
TEST(AnalogOutput, ASinkAtTheChipsRateTakesTheChipsSamplesAsTheyAre) {
  struct Recorder : machine::FmAudioConsumer {
    Opl2* chip = nullptr;
    std::vector<int16_t> samples;
    void fm_output_due(int64_t now_cycles) override { chip->render_until(now_cycles); }
    void fm_audio(const int16_t* s, size_t n) override { samples.insert(samples.end(), s, s + n); }
  };
  const int64_t end = machine::cycles_from_ms(120);
  std::vector<float> out;
  float gain = 0;
  {
    Pc m(PcConfig{});
    Pc::Scope scope(m);
    m.connect_audio_sink(std::make_unique<CaptureSink>(49716, &out));
    gain = static_cast<float>(machine::output_levels(m.sound_card()->mixer()).linear() / 32768.0);
    sine_on(m);
    m.core().advance(end - m.core().now_cycles());
    m.card_output()->finish(end);
    EXPECT_EQ(m.card_output()->frames_out(), m.card_output()->frames_in());
  }
  Recorder chip_alone;
  {
    Pc m(PcConfig{});
    Pc::Scope scope(m);
    chip_alone.chip = m.fm();
    m.fm()->set_consumer(&chip_alone);
    sine_on(m);
    m.core().advance(end - m.core().now_cycles());
    m.fm()->render_until(end);
  }
  ASSERT_EQ(out.size(), static_cast<size_t>(Opl2::samples_before(end)));
  ASSERT_EQ(chip_alone.samples.size(), out.size());
  size_t sounding = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    ASSERT_EQ(out[i], std::clamp(chip_alone.samples[i] * gain, -1.0f, 1.0f)) << i;
    sounding += out[i] != 0;
  }
  EXPECT_GT(sounding, out.size() / 2);
}

// Keeps what it gets, and the size of each write, as a live device or a file.
struct PiecesSink : machine::AudioSink {
  PiecesSink(bool live, std::vector<float>& out, std::vector<size_t>& pieces) : live_(live), out_(out), pieces_(pieces) {}
  double rate_hz() const override { return 48000; }
  void write(const float* in, size_t frames) override {
    out_.insert(out_.end(), in, in + frames);
    pieces_.push_back(frames);
  }
  bool live() const override { return live_; }
  bool live_;
  std::vector<float>& out_;
  std::vector<size_t>& pieces_;
};

// A live device gets the output in pieces of about one pacing batch (10 ms)
// when it is made every batch, so that a playback queue kept short does not
// run low between them; it hears the same tone, at the same level, as a file.
TEST(AnalogOutput, ALiveDeviceGetsTheOutputInPiecesOfAboutABatch) {
  std::vector<float> out[2];
  std::vector<size_t> pieces[2];
  for (int live = 0; live < 2; ++live) {
    Pc m(PcConfig{});
    Pc::Scope scope(m);
    m.connect_audio_sink(std::make_unique<PiecesSink>(live == 1, out[live], pieces[live]));
    machine::AnalogOutput& path = *m.card_output();
    mixer(m, 0x34, 0xF8);
    mixer(m, 0x30, 0xF8);
    sine_on(m);
    for (int batch = 0; batch < 100; ++batch) {
      m.core().advance(machine::cycles_from_ms(10));
      path.render_until(m.core().now_cycles());
    }
    path.finish(m.core().now_cycles());
  }
  ASSERT_GT(pieces[1].size(), 2u);
  // The first and the last piece hold the resampler's start and drain.
  for (size_t k = 1; k + 1 < pieces[1].size(); ++k) EXPECT_LE(pieces[1][k], 600u) << "piece " << k;
  ASSERT_GE(out[0].size(), 48000u);
  ASSERT_GE(out[1].size(), 48000u);
  EXPECT_NEAR(db(rms(out[1], 4800, 43200) / rms(out[0], 4800, 43200)), 0.0, 0.05);
}

TEST(AnalogOutput, RunEndFlushesTheWholeRunIntoAWavFile) {
  struct Case { int rate_hz; bool fm_present; };
  for (const Case c : {Case{48000, true}, Case{44100, true}, Case{8000, true}, Case{48000, false}}) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("fmout_" + std::to_string(c.rate_hz) + (c.fm_present ? "_fm" : "_nofm") + ".wav");
    PcConfig config;
    config.opl_present = c.fm_present;
    Pc m(config);
    std::string error;
    auto sink = machine::create_wav_file_sink(path.string(), c.rate_hz, error);
    ASSERT_TRUE(sink) << error;
    m.connect_audio_sink(std::move(sink));
    const int64_t run_cycles = machine::cycles_from_ms(1500);
    m.run([&] {
      mixer(m, 0x34, 0xF8);
      mixer(m, 0x30, 0xF8);
      if (c.fm_present) sine_on(m);
      m.core().wait_cycles(run_cycles - m.core().now_cycles());
      return 0;
    });
    const double run_s = machine::seconds_from_cycles(m.core().now_cycles());   // the run's end closed the file

    SF_INFO info{};
    SNDFILE* f = sf_open(path.string().c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << path;
    EXPECT_EQ(info.samplerate, c.rate_hz);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);   // a plain RIFF WAVE file, PCM format tag
    std::vector<float> x(static_cast<size_t>(info.frames));
    sf_readf_float(f, x.data(), info.frames);
    sf_close(f);
    std::filesystem::remove(path);
    EXPECT_NEAR(static_cast<double>(info.frames), run_s * c.rate_hz, 2) << c.rate_hz;
    const size_t from = x.size() / 10, to = x.size() - x.size() / 10;
    if (!c.fm_present) {
      EXPECT_LT(rms(x, from, to), 1e-4);
      continue;
    }
    // Frequency from interpolated positive-going zero crossings.
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = from + 1; i < to; ++i)
      if (x[i - 1] < 0 && x[i] >= 0) {
        const double t = (i - 1) + -x[i - 1] / (x[i] - x[i - 1]);
        if (first < 0) first = t;
        last = t;
        ++crossings;
      }
    ASSERT_GT(crossings, 100);
    EXPECT_NEAR((crossings - 1) / (last - first) * c.rate_hz, 845.1, 0.5) << c.rate_hz;
    EXPECT_NEAR(db(rms(x, from, to)), -21.1, 0.5) << c.rate_hz;
  }
}

TEST(AnalogOutput, OutputLevelsFromTheMixerRegisters) {
  machine::Sb16Mixer mix;
  const machine::OutputLevels power_on = machine::output_levels(mix);
  EXPECT_DOUBLE_EQ(power_on.fm_db, -14.0);
  EXPECT_DOUBLE_EQ(power_on.master_db, -14.0);
  EXPECT_EQ(power_on.gain_factor, 1);
  mix.write(0x41, 0xC0);
  mix.write(0x30, 0x08);
  const machine::OutputLevels changed = machine::output_levels(mix);
  EXPECT_DOUBLE_EQ(changed.master_db, -60.0);
  EXPECT_EQ(changed.gain_factor, 8);
  EXPECT_NEAR(changed.linear(), std::pow(10.0, -74.0 / 20) * 8, 1e-12);
}

}  // namespace
