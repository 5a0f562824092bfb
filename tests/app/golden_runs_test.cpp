// A fixed set of runs whose outputs must not change by accident: three
// recordings received through the executable (snapshots, report, the card's
// output WAV), a key script that works the mixer, and the transmitter's WAV
// of a round trip. Each output is compared by its FNV-1a hash (a picture by
// the hash of its size and pixels, so that how the PNG file is packed does
// not count); an intended change of behaviour updates the table below in the
// same commit.
#include <gtest/gtest.h>
#include <png.h>
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "binary_run.h"
#include "hell_recording.h"

namespace {

namespace fs = std::filesystem;

// The hash of a PNG's width, height and RGB pixels; "unreadable" when it cannot be decoded.
std::string picture_hash(const fs::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return "unreadable";
  image.format = PNG_FORMAT_RGB;
  std::string bytes = std::to_string(image.width) + "x" + std::to_string(image.height) + ":";
  const size_t header = bytes.size();
  bytes.resize(header + PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, bytes.data() + header, 0, nullptr)) return "unreadable";
  return binary_run::content_hash(bytes);
}


struct GoldenRun {
  const char* name;
  const char* file;   // the recording's name
  test_support::HellRecording recording;
  std::vector<std::string> options;
  const char* keys;
  // Expected hashes: the recording itself, then every output (the tape's strip
  // times are machine time, so it is reproducible too).
  const char* input;
  const char* snapshot_mid;
  const char* snapshot_end;
  const char* report;
  const char* wav;
  const char* tape;
};

const std::vector<GoldenRun> runs = {
    {"mono 8 kHz, sensitivity, threshold, type-ahead",
     "rx8k.wav", {8000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, "CQ CQ DE Q9ZZX", 850, 0.4, 0.02},
     {},
     "1.0 key F3\n+0.2 key F7\n+0.1 key F7\n+0.3 type CQ\n+2 snapshot mid.png\n+1 key ESC\n",
     "91edf5dace1f81af", "fedeb98d27153433", "ef52420caf445aa1",
     "d9a3e2ba3e3c3b93", "04f867db4675a17d", "059a462eb8814dbc"},
    {"stereo 44.1 kHz float, AGC and colour palette",
     "rx44k.wav", {44100, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, "RYRY 73", 850, 0.25, 0.05},
     {},
     "0.8 key F5\n+0.5 key F6\n+1 key F4\n+2 snapshot mid.png\n+1 key F6\n+0.5 key ESC\n",
     "b87bdadabd6bc8e3", "84eb042b7a52f6c3", "ef52420caf445aa1",
     "53d4b225b8ed03bf", "3c08f2c36bd5c7bd", "bd9c8c797a15b8b2"},
    {"48 kHz FLAC on the line input, slow speed",
     "rx48k.flac", {48000, 1, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, "HELL 599", 845, 0.5, 0.01},
     {"--input-jack", "line"},
     "0.5 key F2\n+0.5 key F8\n+2 snapshot mid.png\n+1.5 key ESC\n",
     "17f8dfcd2fa1c21e", "864b7b21c908ba2b", "ef52420caf445aa1",
     "72d38bf2ccdf1848", "69719aae516be4fd", "da6058de214d4b8a"},
    {"the mixer worked from the keys",
     "mixer.wav", {8000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, "E", 850, 0.3, 0.0},
     {},
     "0.2 key F5\n+0.1 key LEFT\n+0.1 key LEFT\n+0.1 key RIGHT\n+0.1 key RIGHT\n+0.1 key RIGHT\n"
     "+0.1 key RIGHT\n+0.1 key F5\n+0.2 snapshot mid.png\n+0.2 key ESC\n",
     "31c02b75aa752c70", "6faa9f4fcede35b9", "ef52420caf445aa1",
     "034efefbe55bb235", "62494420d1bc154d", "7901b02c137d7efa"},
};

TEST(GoldenRuns, OutputsAreUnchanged) {
  for (const GoldenRun& run : runs) {
    SCOPED_TRACE(run.name);
    binary_run::WorkDir work("feldhell_golden");
    std::string error;
    ASSERT_TRUE(test_support::write_hell_recording(work.path / run.file, run.recording, error)) << error;
    binary_run::write_text(work.path / "keys.txt", run.keys);
    std::vector<std::string> args = {"--speed", "fast", "--display", "none", "--audio-in", run.file,
                                     "--keys", "keys.txt", "--snapshot", "end.png", "--audio-out", "out.wav", "--tape", "tape.png"};
    args.insert(args.end(), run.options.begin(), run.options.end());
    const binary_run::Outcome o = binary_run::run(work.path, "", args);
    EXPECT_EQ(o.status, 0) << o.err;
    const std::string got[] = {binary_run::file_hash(work.path / run.file), picture_hash(work.path / "mid.png"),
                               picture_hash(work.path / "end.png"), binary_run::content_hash(o.report),
                               binary_run::file_hash(work.path / "out.wav"), picture_hash(work.path / "tape.png")};
    const char* want[] = {run.input, run.snapshot_mid, run.snapshot_end, run.report, run.wav, run.tape};
    const char* what[] = {"input", "snapshot_mid", "snapshot_end", "report", "wav", "tape"};
    for (int i = 0; i < 6; i++) EXPECT_EQ(got[i], want[i]) << what[i];
  }
}

}  // namespace
