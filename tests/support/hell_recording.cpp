/*
 * Synthesizes a keyed sine from a text's font half-pixels and writes it through libsndfile, scores
 * received levels against the half-pixels sent, and reads audio back as one run of floats. The
 * functions share no state. Failure shows as false with a reason, a score of 0 or an empty vector.
 */
#include "hell_recording.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "hell_text.h"
#include "machine/frontends/audio_file_source.h"

namespace test_support {

bool write_hell_recording(const std::filesystem::path& path, const HellRecording& r, std::string& error) {
  const double half_pixel_s = 10.0 / 2450.0, lead_s = r.lead_s, tail_s = 0.5;
  const std::vector<int> bits = hell_text::font_half_pixels(r.text);
  const size_t frames = static_cast<size_t>((lead_s + bits.size() * half_pixel_s + tail_s) * r.rate_hz);
  std::vector<float> out(frames * static_cast<size_t>(r.channels));
  uint32_t lcg = 12345;
  for (size_t n = 0; n < frames; n++) {
    const double t = static_cast<double>(n) / r.rate_hz;
    // Position comes from each sample's time, not a running count, so rounding does not build up:
    // at 8000 Hz a half-pixel is about 32.65 samples.
    const double k = (t - lead_s) / half_pixel_s;
    // The sign test must come first, since converting a double of -1 or less to size_t is
    // undefined.
    const bool on = k >= 0 && static_cast<size_t>(k) < bits.size() && bits[static_cast<size_t>(k)];
    lcg = lcg * 1664525u + 1013904223u;
    // The top 24 bits, 0 to 16777215, map to -1 up to just under 1 before scaling.
    const double noise = r.noise * (static_cast<double>(lcg >> 8) / 8388608.0 - 1.0);
    const double v = (on ? r.amplitude * std::sin(2 * std::numbers::pi * r.tone_hz * t) : 0.0) + noise;
    for (int c = 0; c < r.channels; c++) out[n * r.channels + c] = static_cast<float>(v);
  }
  SF_INFO info{};
  info.samplerate = r.rate_hz;
  info.channels = r.channels;
  info.format = r.format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) {
    error = sf_strerror(nullptr);
    return false;
  }
  sf_command(f, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);   // it holds the time of writing
  const sf_count_t written = sf_writef_float(f, out.data(), static_cast<sf_count_t>(frames));
  // sf_close is evaluated first, so the file is closed even after a short write.
  if (sf_close(f) != 0 || written != static_cast<sf_count_t>(frames)) {
    error = "cannot write " + path.string();
    return false;
  }
  return true;
}

Agreement half_pixel_agreement(const std::vector<int>& sent, const std::vector<int16_t>& levels) {
  std::vector<int16_t> sorted = levels;
  std::sort(sorted.begin(), sorted.end());
  Agreement best;
  if (sorted.empty() || sent.empty()) return best;
  best.threshold = 0.5 * sorted[sorted.size() * 95 / 100];
  // With fewer levels than sent half-pixels the loop never runs and fraction stays 0; on a tie the
  // earliest offset is kept.
  for (int offset = 0; offset + sent.size() <= levels.size() && offset < 400; ++offset) {
    size_t same = 0;
    for (size_t k = 0; k < sent.size(); ++k) same += (levels[offset + k] > best.threshold) == (sent[k] == 1);
    const double f = static_cast<double>(same) / static_cast<double>(sent.size());
    if (f > best.fraction) {
      best.fraction = f;
      best.offset = offset;
    }
  }
  return best;
}

std::vector<float> read_audio_file(const std::string& path) {
  std::string error;
  auto source = machine::open_audio_file(path, error);
  EXPECT_TRUE(source) << error;
  std::vector<float> all;
  if (!source) return all;
  float block[4096];
  while (size_t n = source->read(block, 4096)) all.insert(all.end(), block, block + n);
  return all;
}

}  // namespace test_support
