// A signal off the receiver's frequency, brought onto it by the receive
// shift: the text sent at 1000 Hz and received with a shift of 150 Hz gives
// the half-pixels back as well as the same text sent at 850 Hz does without.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "hell_decode.h"
#include "hell_recording.h"
#include "hell_text.h"
#include "machine/frontends/audio_file_source.h"
#include "machine/radio/rx_shift.h"
#include "scratch_folder.h"

namespace {

const char* const text = "CQ CQ DE Q9ZZX";

// Plays the file (through the shift when one is given) into the card's input
// and runs the receive loop's detector steps over it: one level per ten samples.
std::vector<int16_t> receive(const std::string& path, std::optional<double> shift_hz) {
  std::string error;
  std::unique_ptr<machine::AudioSource> source = machine::open_audio_file(path, error);
  EXPECT_TRUE(source) << error;
  if (!source) return {};
  if (shift_hz) source = std::make_unique<machine::RxShift>(std::move(source), *shift_hz);
  // The recording's length in levels: its 0.5 s lead-in and tail and the text.
  const size_t wanted = static_cast<size_t>(245 * 1.0) + hell_text::font_half_pixels(text).size();
  return hell_decode::receive_levels(std::move(source), wanted);
}

int16_t held_tone_level(std::vector<int16_t> levels) {
  std::sort(levels.begin(), levels.end());
  return levels.empty() ? 0 : levels[levels.size() * 95 / 100];
}

struct Case {
  const char* what;
  int rate_hz, channels, format;
  double tone_hz, shift_hz;
};

// The text recorded on the case's tone and on 850 Hz, with the same lead-in
// and noise; received with the shift and without.
void check(const Case& c, double lead_s, const std::filesystem::path& dir) {
  SCOPED_TRACE(testing::Message() << c.what << ", lead-in " << lead_s << " s");
  auto record = [&](double tone_hz, const char* name) {
    test_support::HellRecording r;
    r.rate_hz = c.rate_hz;
    r.channels = c.channels;
    r.format = c.format;
    r.text = text;
    r.tone_hz = tone_hz;
    r.lead_s = lead_s;
    const std::string path = (dir / (std::string(name) + (c.format & SF_FORMAT_FLAC ? ".flac" : ".wav"))).string();
    std::string error;
    EXPECT_TRUE(test_support::write_hell_recording(path, r, error)) << error;
    return path;
  };
  const std::string on_frequency = record(850, "on");
  const std::string off_frequency = record(c.tone_hz, "off");

  const std::vector<int> sent = hell_text::font_half_pixels(text);
  const std::vector<int16_t> reference_levels = receive(on_frequency, std::nullopt);
  const std::vector<int16_t> shifted_levels = receive(off_frequency, c.shift_hz);
  const std::vector<int16_t> unshifted_levels = receive(off_frequency, std::nullopt);
  const test_support::Agreement reference = test_support::half_pixel_agreement(sent, reference_levels);
  const test_support::Agreement shifted = test_support::half_pixel_agreement(sent, shifted_levels);
  std::printf("rx shift, %s, lead-in %.4f s, shifted by %+.0f Hz: %.2f%% of %zu half-pixels (offset %d), at 850 Hz "
              "without a shift %.2f%% (offset %d); held-tone level %d against %d, %d without the shift\n",
              c.what, lead_s, c.shift_hz, 100 * shifted.fraction, sent.size(), shifted.offset,
              100 * reference.fraction, reference.offset, held_tone_level(shifted_levels),
              held_tone_level(reference_levels), held_tone_level(unshifted_levels));
  EXPECT_GE(reference.fraction, 0.90) << "the reference itself is received";
  EXPECT_NEAR(shifted.fraction, reference.fraction, 0.01);
  // The shift, not the receiver's skirts, brings the signal in.
  EXPECT_LT(held_tone_level(unshifted_levels) * 10, held_tone_level(reference_levels));
}

TEST(RxShiftReception, AShiftedSignalIsReceivedAsOneOnTheReceiversFrequency) {
  const Case cases[] = {
      {"8 kHz 16-bit WAV, 1000 Hz", 8000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1000, 150},
      {"48 kHz 24-bit FLAC, 1000 Hz", 48000, 1, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1000, 150},
      {"8 kHz 16-bit WAV, 700 Hz", 8000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 700, -150},
      {"44.1 kHz float stereo, 1600 Hz", 44100, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1600, 750},
  };
  test_support::ScratchFolder dir("feldhell_rx_shift");
  // At the golden runs' lead-in, where the receiver's ten-sample groups
  // straddle the half-pixels' edges, and at one that puts them in step.
  for (const Case& c : cases)
    for (double lead_s : {0.5, 0.5 + 5 / 2450.0}) check(c, lead_s, dir.path());
}

}  // namespace
