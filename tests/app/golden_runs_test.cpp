// A fixed set of runs whose outputs must not change by accident: three
// recordings received through the executable (snapshots, report, the card's
// output WAV), a key script that works the mixer, and the transmitter's WAV
// of a round trip. Each output is compared by its FNV-1a hash; an intended
// change of behaviour updates the table below in the same commit.
#include <gtest/gtest.h>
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
     "91edf5dace1f81af", "d210d2c71093e06d", "1f2007bfbd81662c",
     "d9a3e2ba3e3c3b93", "04f867db4675a17d", "15cb47ecab9321ec"},
    {"stereo 44.1 kHz float, AGC and colour palette",
     "rx44k.wav", {44100, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, "RYRY 73", 850, 0.25, 0.05},
     {},
     "0.8 key F5\n+0.5 key F6\n+1 key F4\n+2 snapshot mid.png\n+1 key F6\n+0.5 key ESC\n",
     "b87bdadabd6bc8e3", "c522276af1c7ef22", "1f2007bfbd81662c",
     "3080dec14c3e1506", "3c08f2c36bd5c7bd", "2d93d7ff00cda4c6"},
    {"48 kHz FLAC on the line input, slow speed",
     "rx48k.flac", {48000, 1, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, "HELL 599", 845, 0.5, 0.01},
     {"--input-jack", "line"},
     "0.5 key F2\n+0.5 key F8\n+2 snapshot mid.png\n+1.5 key ESC\n",
     "17f8dfcd2fa1c21e", "5f57b6b5670c2376", "1f2007bfbd81662c",
     "72d38bf2ccdf1848", "69719aae516be4fd", "25c00df4448401fe"},
    {"the mixer worked from the keys",
     "mixer.wav", {8000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, "E", 850, 0.3, 0.0},
     {},
     "0.2 key F5\n+0.1 key LEFT\n+0.1 key LEFT\n+0.1 key RIGHT\n+0.1 key RIGHT\n+0.1 key RIGHT\n"
     "+0.1 key RIGHT\n+0.1 key F5\n+0.2 snapshot mid.png\n+0.2 key ESC\n",
     "31c02b75aa752c70", "b22fb119b33a3d99", "1f2007bfbd81662c",
     "034efefbe55bb235", "62494420d1bc154d", "49e984eb26dca770"},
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
    const std::string got[] = {binary_run::file_hash(work.path / run.file), binary_run::file_hash(work.path / "mid.png"),
                               binary_run::file_hash(work.path / "end.png"), binary_run::content_hash(o.report),
                               binary_run::file_hash(work.path / "out.wav"), binary_run::file_hash(work.path / "tape.png")};
    const char* want[] = {run.input, run.snapshot_mid, run.snapshot_end, run.report, run.wav, run.tape};
    const char* what[] = {"input", "snapshot_mid", "snapshot_end", "report", "wav", "tape"};
    for (int i = 0; i < 6; i++) EXPECT_EQ(got[i], want[i]) << what[i];
  }
}

}  // namespace
