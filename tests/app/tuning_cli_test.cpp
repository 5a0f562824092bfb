// The receive shift through the executable, without a window: a recording
// whose signal is 150 Hz high, received with --rx-shift 150, paints the
// picture that the same text at 850 Hz paints without it.
#include <gtest/gtest.h>
#include <png.h>
#include <sndfile.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "binary_run.h"
#include "hell_recording.h"

namespace {

std::vector<uint32_t> read_png(const std::filesystem::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint32_t> pixels(PNG_IMAGE_SIZE(image) / 4);
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  return pixels;
}

// The Hell picture's current line (both copies: rows 287 to 314) in the
// columns the recording paints (the lead-in, the text and the tail: 1533
// levels, 110 columns of 14), as grey levels 0..255.
std::vector<int> picture_greys(const std::vector<uint32_t>& rgba) {
  std::vector<int> out;
  if (rgba.size() != 640u * 480u) return out;
  for (size_t y = 287; y <= 314; ++y)
    for (size_t x = 0; x < 110; ++x) {
      const uint32_t p = rgba[y * 640 + x];
      out.push_back(static_cast<int>(((p & 0xFF) + ((p >> 8) & 0xFF) + ((p >> 16) & 0xFF)) / 3));
    }
  return out;
}

// Pixels a quarter of full brightness or more apart.
size_t differing(const std::vector<int>& a, const std::vector<int>& b) {
  if (a.size() != b.size() || a.empty()) return SIZE_MAX;
  size_t n = 0;
  for (size_t i = 0; i < a.size(); ++i) n += std::abs(a[i] - b[i]) >= 64;
  return n;
}

// Strong levels: darker than a quarter of full brightness.
size_t dark_pixels(const std::vector<int>& a) {
  size_t n = 0;
  for (int g : a) n += g < 64;
  return n;
}

TEST(TuningCli, AShiftedRecordingPaintsThePictureOfOneOnFrequency) {
  binary_run::WorkDir work("feldhell_tuning_cli");
  auto record = [&](const char* name, double tone_hz) {
    test_support::HellRecording r;
    r.rate_hz = 48000;
    r.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    r.text = "CQ CQ DE Q9ZZX";
    r.tone_hz = tone_hz;
    std::string error;
    ASSERT_TRUE(test_support::write_hell_recording(work.path / name, r, error)) << error;
  };
  record("on.wav", 850);
  record("high.wav", 1000);
  auto receive = [&](const char* input, std::vector<std::string> extra, const char* snapshot) {
    std::vector<std::string> args = {"--speed", "fast", "--display", "none", "--audio-in", input, "--snapshot",
                                     snapshot};
    args.insert(args.end(), extra.begin(), extra.end());
    const binary_run::Outcome o = binary_run::run(work.path, "", args);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.field("ended_by"), "\"end-of-input\"");
    return picture_greys(read_png(work.path / snapshot));
  };
  const std::vector<int> reference = receive("on.wav", {}, "on.png");
  const std::vector<int> shifted = receive("high.wav", {"--rx-shift", "150"}, "shifted.png");
  const std::vector<int> unshifted = receive("high.wav", {}, "unshifted.png");
  const std::vector<int> wrong_way = receive("high.wav", {"--rx-shift=-150"}, "wrong_way.png");
  ASSERT_EQ(reference.size(), 110u * 28u);
  const size_t near = differing(reference, shifted), off = differing(reference, unshifted),
               away = differing(reference, wrong_way);
  const size_t marks = dark_pixels(reference);
  std::printf("tuning: of %zu dark picture pixels on frequency, %zu differ with the shift, %zu without, %zu "
              "shifted the wrong way\n", marks, near, off, away);
  EXPECT_GT(marks, 400u) << "the text is received on frequency";
  EXPECT_LT(marks, 110u * 28u / 2) << "the text is received on frequency";
  // Levels near a colour step may fall either side of it: one pixel in a hundred.
  EXPECT_LT(near, reference.size() / 100) << "the shifted picture is the one on frequency";
  EXPECT_LT(near * 20, off);
  EXPECT_GT(off, marks / 2) << "without the shift the text is not received";
  EXPECT_GT(away, marks / 2) << "a shift the other way moves the signal further off";
}

}  // namespace
