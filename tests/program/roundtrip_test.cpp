// Text in, text out: the transmitter's keyed FM tone, written to a WAV file as
// it leaves the card, played into a second machine's card input and measured
// by the receiver's tone detector. The detector's levels, cut at half the
// tone's level, must give back the font's columns half-pixel for half-pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "binary_run.h"
#include "hell_decode.h"
#include "hell_text.h"
#include "common/settings.h"
#include "app/offline_transmitter.h"
#include "hell_recording.h"
#include "machine/core/clock.h"
#include "machine/pc.h"
#include "machine/devices/soundblaster/analog_output.h"
#include "machine/frontends/audio_file_source.h"
#include "machine/frontends/wav_file_sink.h"
#include "machine/runtime/dos.h"
#include "shell/program.h"
#include "soundcard/fm.h"
#include "soundcard/mixer.h"
#include "timing/timer.h"
#include "transmitter/encoder.h"
#include "transmitter/keying.h"

namespace {

constexpr int wav_rate_hz = 8000;
const char* const message = "CQ CQ DE Q9ZZX";

std::filesystem::path scratch_dir() {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("feldhell_roundtrip_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                    std::to_string(static_cast<long>(::getpid())));
  std::filesystem::create_directories(dir);
  return dir;
}

// Sends the text as the transmit screen paces it, into a WAV file. Returns
// the half-pixels sent and, when asked, the machine time of each.
std::vector<int> transmit(const std::string& text, int16_t speed, const std::string& wav_path,
                          std::vector<int64_t>* times = nullptr) {
  std::string error;
  auto sink = machine::create_wav_file_sink(wav_path, wav_rate_hz, error);
  EXPECT_TRUE(sink) << error;
  app::OfflineSending how;
  how.rate_hz = wav_rate_hz;
  how.speed = speed;
  how.tail_s = 0.2;   // the release and some silence
  const app::OfflineTransmission tx = app::transmit_offline({text}, how, std::move(sink));
  std::vector<int> sent;
  for (const app::OfflineHalfPixel& k : tx.keyed) {
    sent.push_back(k.on ? 1 : 0);
    if (times) times->push_back(k.at_cycles);
  }
  return sent;
}

void write_wav(const std::string& path, const std::vector<float>& samples) {
  std::string error;
  auto sink = machine::create_wav_file_sink(path, wav_rate_hz, error);
  ASSERT_TRUE(sink) << error;
  sink->write(samples.data(), samples.size());
  sink->finish();
}

// The radio link between the two stations: the card's output (quiet, at the
// program's mixer start-up levels) comes out of the receiving radio at a
// peak of half full scale, with white Gaussian noise at the given ratio of
// the keyed tone's power to the noise power in 2500 Hz (none when snr_db is
// infinite).
std::vector<float> radio_link(const std::vector<float>& card_output, double snr_db, uint32_t seed) {
  float peak = 0;
  for (float s : card_output) peak = std::max(peak, std::fabs(s));
  std::vector<float> out(card_output.size());
  if (peak == 0) return out;
  const double gain = 0.5 / peak;
  const double tone_power = 0.5 * 0.5 * 0.5;
  const double noise_in_2500 = std::isinf(snr_db) ? 0.0 : tone_power / std::pow(10.0, snr_db / 10.0);
  const double sigma = std::sqrt(noise_in_2500 * (wav_rate_hz / 2.0) / 2500.0);
  std::mt19937 rng(seed);
  std::normal_distribution<double> gauss(0.0, 1.0);
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<float>(std::clamp(card_output[i] * gain + sigma * gauss(rng), -1.0, 1.0));
  return out;
}

// The levels the receiver measures in the file, one per half-pixel.
std::vector<int16_t> receive(const std::string& wav_path, size_t wav_frames) {
  std::vector<int16_t> levels = hell_decode::receive_levels(wav_path, wav_frames * 245 / wav_rate_hz);
  EXPECT_FALSE(levels.empty()) << "cannot read " << wav_path;
  return levels;
}

// The share of sent half-pixels that the levels give back, on or off, at the
// best start offset below 400; levels are cut at half the level of a held tone.
hell_decode::Agreement agreement(const std::vector<int>& sent, const std::vector<int16_t>& levels) {
  return hell_decode::agreement(sent, levels, hell_decode::tone_threshold(levels), 0, 400);
}

// The half-pixels that the font gives for the text, with the leading and
// trailing space.
std::vector<int> font_half_pixels(const std::string& text, int16_t speed) {
  return hell_text::font_half_pixels(" " + text + " ", speed ? 2 : 1);
}

// The receiving station's sampling starts at no particular point of a
// half-pixel: the card's output reaches it `lead` file samples later.
std::vector<float> delayed(const std::vector<float>& audio, int lead) {
  std::vector<float> out(static_cast<size_t>(lead), 0.0f);
  out.insert(out.end(), audio.begin(), audio.end());
  return out;
}

// One half-pixel lasts 8000 / 245 = 32.65 file samples.
constexpr int half_pixel_frames = wav_rate_hz / 245;
constexpr int lead_step = 4;

class RoundTrip : public ::testing::TestWithParam<int16_t> {
 protected:
  void SetUp() override { dir_ = scratch_dir(); }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  hell_decode::Agreement through_the_link(const std::vector<int>& sent, const std::vector<float>& card_output, int lead,
                             double snr_db) {
    const std::vector<float> audio = radio_link(delayed(card_output, lead), snr_db, 1234);
    const std::string path = (dir_ / "received.wav").string();
    write_wav(path, audio);
    return agreement(sent, receive(path, audio.size()));
  }

  std::filesystem::path dir_;
};

TEST_P(RoundTrip, ReceivedLevelsFollowTheFontsColumns) {
  const int16_t speed = GetParam();
  const std::string clean = (dir_ / "card_output.wav").string();
  std::vector<int64_t> times;
  const std::vector<int> sent = transmit(message, speed, clean, &times);
  // The keying sent exactly the font's half-pixels, without a gap, every ten
  // timer periods of 487 input-clock cycles: 245 half-pixels a second.
  ASSERT_EQ(sent, font_half_pixels(message, speed));
  ASSERT_EQ(times.size(), sent.size());
  for (size_t k = 1; k < times.size(); ++k)
    ASSERT_NEAR(static_cast<double>(times[k] - times[k - 1]), 4870.0, 20.0) << "half-pixel " << k;
  EXPECT_NEAR(static_cast<double>(times.back() - times.front()) / static_cast<double>(times.size() - 1), 4870.0,
              1.0);

  const std::vector<float> card_output = test_support::read_audio_file(clean);
  ASSERT_GT(card_output.size(), sent.size() * wav_rate_hz / 245);
  // Every timing of the receiver's ten-sample groups within a half-pixel.
  hell_decode::Agreement best, worst;
  worst.fraction = 1;
  int best_lead = 0;
  for (int lead = 0; lead <= half_pixel_frames; lead += lead_step) {
    const hell_decode::Agreement a = through_the_link(sent, card_output, lead, INFINITY);
    EXPECT_GT(a.threshold, 10) << "the tone hardly reached the detector";
    if (a.fraction > best.fraction) {
      best = a;
      best_lead = lead;
    }
    worst.fraction = std::min(worst.fraction, a.fraction);
  }
  std::printf("round trip, %s speed, no noise: %.2f%% of %zu half-pixels with the receiver's groups aligned "
              "(delay %d samples at %d Hz, offset %zu levels), %.2f%% at the worst timing\n",
              speed ? "slow" : "ordinary", 100 * best.fraction, sent.size(), best_lead, wav_rate_hz, best.offset,
              100 * worst.fraction);
  EXPECT_GE(best.fraction, 0.99);
  // Groups that straddle the half-pixel edges blur them, but the text stays.
  EXPECT_GE(worst.fraction, 0.90);
}

TEST_P(RoundTrip, AgreementInWhiteNoise) {
  const int16_t speed = GetParam();
  const std::string clean = (dir_ / "card_output.wav").string();
  const std::vector<int> sent = transmit(message, speed, clean);
  const std::vector<float> card_output = test_support::read_audio_file(clean);
  int aligned_lead = 0;
  double best = 0;
  for (int lead = 0; lead <= half_pixel_frames; lead += lead_step) {
    const double f = through_the_link(sent, card_output, lead, INFINITY).fraction;
    if (f > best) {
      best = f;
      aligned_lead = lead;
    }
  }
  struct Case {
    double snr_db;
    double at_least;
  };
  const Case cases[] = {{30, 0.99}, {20, 0.985}, {10, 0.975}, {6, 0.97}, {3, 0.96}, {0, 0.94}};
  for (const Case& c : cases) {
    const hell_decode::Agreement a = through_the_link(sent, card_output, aligned_lead, c.snr_db);
    std::printf("round trip, %s speed, SNR %4.1f dB in 2500 Hz: %.2f%% (offset %zu)\n", speed ? "slow" : "ordinary",
                c.snr_db, 100 * a.fraction, a.offset);
    EXPECT_GE(a.fraction, c.at_least) << c.snr_db << " dB";
  }
}

// The transmitted WAV, byte for byte: a guard against changes of the keying,
// the synthesizer's rendering or the output path that were not meant.
TEST_P(RoundTrip, TransmittedWavIsUnchanged) {
  const int16_t speed = GetParam();
  const std::string clean = (dir_ / "card_output.wav").string();
  transmit(message, speed, clean);
  EXPECT_EQ(binary_run::file_hash(clean), speed ? "4df76c4c2bf5dbd4" : "639ebd1d9205eb91");
}

INSTANTIATE_TEST_SUITE_P(Speeds, RoundTrip, ::testing::Values(int16_t{0}, int16_t{1}),
                         [](const ::testing::TestParamInfo<int16_t>& p) { return p.param ? "Slow" : "Ordinary"; });

}  // namespace
