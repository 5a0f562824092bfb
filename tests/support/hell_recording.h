#pragma once
// Test recordings of text sent in Feld Hell, made directly from the font (a
// keyed sine with a lead-in and a little deterministic noise), and the
// measure of how well received levels give the half-pixels back.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

// The text keyed at 245 half-pixels a second on a tone after a lead-in
// (0.5 s unless told), 0.5 s of tail, with white noise from a 32-bit LCG (the same on
// every platform), in `channels` identical channels, in a libsndfile format.
struct HellRecording {
  int rate_hz = 8000;
  int channels = 1;
  int format = 0;
  std::string text;
  double tone_hz = 850;
  double amplitude = 0.4;
  double noise = 0.02;
  double lead_s = 0.5;
};
// False with a reason in error when the file cannot be written.
bool write_hell_recording(const std::filesystem::path& path, const HellRecording& r, std::string& error);

// The share of sent half-pixels that the levels give back, on or off, at the
// best start offset (up to 400 levels in); levels are cut at half the level
// of a held tone (the 95th percentile).
struct Agreement {
  double fraction = 0;
  int offset = 0;
  double threshold = 0;
};
Agreement half_pixel_agreement(const std::vector<int>& sent, const std::vector<int16_t>& levels);

// Every sample of an audio file, channels mixed as the program's input mixes
// them; empty, with a test failure, when it cannot be read.
std::vector<float> read_audio_file(const std::string& path);

}  // namespace test_support
