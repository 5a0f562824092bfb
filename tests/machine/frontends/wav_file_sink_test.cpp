// The WAV output: samples read back, the header kept valid while the run goes,
// the target untouched until audio comes, and every failure reported.
#include "machine/frontends/wav_file_sink.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "machine/frontends/wav_header.h"
#include "scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using machine::create_wav_file_sink;

struct WavContents {
  bool opened = false;
  SF_INFO info{};
  std::vector<float> samples;
};

WavContents read_wav(const fs::path& path) {
  WavContents c;
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &c.info);
  if (!f) return c;
  c.opened = true;
  c.samples.resize(static_cast<size_t>(c.info.frames));
  c.samples.resize(static_cast<size_t>(sf_readf_float(f, c.samples.data(), c.info.frames)));
  sf_close(f);
  return c;
}

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The names in a folder, so that a test sees a temporary file left behind.
std::vector<std::string> folder_names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<float> ramp(size_t frames) {
  std::vector<float> v(frames);
  for (size_t i = 0; i < frames; ++i) v[i] = static_cast<float>(static_cast<double>(i % 400) / 400.0 - 0.5);
  return v;
}

class WavFileSinkTest : public ::testing::Test {
 protected:
  test_support::ScratchFolder dir_{"feldhell_wav_sink"};
  fs::path at(const std::string& name) const { return dir_.path() / name; }
};

TEST_F(WavFileSinkTest, SamplesReadBackFromAnOrdinaryRiffWaveFile) {
  const fs::path path = at("out.wav");
  std::string error;
  auto sink = create_wav_file_sink(path.string(), 8000, error);
  ASSERT_TRUE(sink) << error;
  std::vector<float> data = ramp(20000);
  data[5] = 1.7f;    // beyond full scale: clipped, not wrapped
  data[6] = -1.7f;
  for (size_t i = 0; i < data.size(); i += 3000) sink->write(data.data() + i, std::min<size_t>(3000, data.size() - i));
  EXPECT_TRUE(sink->finish()) << sink->error();
  EXPECT_TRUE(sink->error().empty());

  EXPECT_EQ(file_text(path).substr(0, 4), "RIFF");
  EXPECT_EQ(file_text(path).substr(8, 4), "WAVE");
  const WavContents c = read_wav(path);
  ASSERT_TRUE(c.opened);
  EXPECT_EQ(c.info.samplerate, 8000);
  EXPECT_EQ(c.info.channels, 1);
  EXPECT_EQ(c.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  ASSERT_EQ(c.samples.size(), data.size());
  EXPECT_GT(c.samples[5], 0.999f);
  EXPECT_LT(c.samples[6], -0.999f);
  double worst = 0;
  for (size_t i = 7; i < data.size(); ++i) worst = std::max(worst, std::fabs(double(c.samples[i]) - data[i]));
  EXPECT_LE(worst, 0.5 / 32768) << "rounded to the nearest step";
  EXPECT_EQ(folder_names(dir_.path()), std::vector<std::string>{"out.wav"}) << "no temporary file is left";
}

// Each sample to its 16-bit step: rounded to the nearest, halves to even,
// clipped at full scale, NaN written as silence; the same when a block's
// samples go eight at a time (all but the last two here) as one by one.
TEST_F(WavFileSinkTest, SamplesAreRoundedHalvesToEvenClippedAndNanSilent) {
  struct Case {
    float in;
    int16_t want;
  };
  const float step = 1.0f / 32768;
  const Case cases[] = {{0.0f, 0},
                        {-0.0f, 0},
                        {0.5f * step, 0},
                        {1.5f * step, 2},
                        {2.5f * step, 2},
                        {-0.5f * step, 0},
                        {-1.5f * step, -2},
                        {0.49f * step, 0},
                        {32766.5f * step, 32766},
                        {32767.4f * step, 32767},
                        {1.0f, 32767},
                        {-1.0f, -32768},
                        {3.0f, 32767},
                        {-3.0f, -32768},
                        {INFINITY, 32767},
                        {-INFINITY, -32768},
                        {NAN, 0},
                        {1e-30f, 0}};
  const size_t n = std::size(cases);
  for (const bool one_by_one : {false, true}) {
    SCOPED_TRACE(one_by_one ? "a sample a write" : "in one write");
    const fs::path path = at("steps.wav");
    std::string error;
    auto sink = create_wav_file_sink(path.string(), 8000, error);
    ASSERT_TRUE(sink) << error;
    std::vector<float> data;
    for (const Case& c : cases) data.push_back(c.in);
    if (one_by_one)
      for (const float& v : data) sink->write(&v, 1);
    else
      sink->write(data.data(), data.size());
    ASSERT_TRUE(sink->finish()) << sink->error();
    const std::string bytes = file_text(path);
    ASSERT_EQ(bytes.size(), machine::wav_header_bytes + 2 * n);
    for (size_t i = 0; i < n; ++i) {
      int16_t got = 0;
      std::memcpy(&got, bytes.data() + machine::wav_header_bytes + 2 * i, sizeof got);
      EXPECT_EQ(got, cases[i].want) << "sample " << i << " (" << cases[i].in << ")";
    }
  }
}

// The file's own bytes: the plain header (RIFF, a 16-byte fmt chunk with the
// PCM tag) and the samples right after it, little-endian.
TEST_F(WavFileSinkTest, TheFileIsAPlainPcmWaveFileByteForByte) {
  struct Case {
    int rate_hz;
    size_t frames;
  };
  for (const Case c : {Case{48000, 0}, Case{8000, 1}, Case{44100, 12345}}) {
    SCOPED_TRACE(c.frames);
    const fs::path path = at("plain.wav");
    std::string error;
    auto sink = create_wav_file_sink(path.string(), c.rate_hz, error);
    ASSERT_TRUE(sink) << error;
    std::vector<float> data(c.frames, 0.25f);
    if (c.frames > 0) data[0] = -0.5f;
    sink->write(data.data(), data.size());
    ASSERT_TRUE(sink->finish()) << sink->error();
    const std::string bytes = file_text(path);
    ASSERT_EQ(bytes.size(), machine::wav_header_bytes + 2 * c.frames);
    const auto header = machine::wav_header(c.rate_hz, 2 * c.frames);
    EXPECT_EQ(bytes.substr(0, machine::wav_header_bytes),
              std::string(reinterpret_cast<const char*>(header.data()), header.size()));
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(bytes.substr(48, 8), std::string("fmt \x10\0\0\0", 8));
    EXPECT_EQ(bytes.substr(56, 2), std::string("\x01\0", 2)) << "WAVE_FORMAT_PCM";
    if (c.frames > 0) {
      EXPECT_EQ(bytes.substr(80, 2), std::string("\x00\xC0", 2)) << "-0.5 is -16384";
    }
    if (c.frames > 1) {
      EXPECT_EQ(bytes.substr(82, 2), std::string("\x00\x20", 2)) << "0.25 is 8192";
    }
    const WavContents w = read_wav(path);
    ASSERT_TRUE(w.opened);
    EXPECT_EQ(w.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(w.info.frames, static_cast<sf_count_t>(c.frames));
  }
}

// Past the RIFF size's limit (lowered here from 4 GiB) the header turns to
// RF64: while the run goes at the next update, and at the end; the samples
// stay where they were and read back whole.
TEST_F(WavFileSinkTest, PastTheRiffLimitTheHeaderTurnsToRF64) {
  const fs::path path = at("long.wav");
  constexpr uint64_t limit = 40000;   // bytes of RIFF size: 72 of header and 19964 frames
  std::string error;
  auto sink = create_wav_file_sink(path.string(), 8000, error, limit);
  ASSERT_TRUE(sink) << error;
  const std::vector<float> block = ramp(8000);   // a second: one header update each
  sink->write(block.data(), block.size());
  sink->write(block.data(), block.size());
  EXPECT_EQ(file_text(path).substr(0, 4), "RIFF") << "32000 bytes of samples still fit";
  EXPECT_EQ(read_wav(path).info.frames, 16000);
  sink->write(block.data(), block.size());
  const std::string live = file_text(path);
  EXPECT_EQ(live.substr(0, 4), "RF64") << "a killed run leaves an RF64 file";
  EXPECT_EQ(live.substr(12, 4), "ds64");
  EXPECT_EQ(read_wav(path).info.frames, 24000);
  sink->write(block.data(), 123);
  ASSERT_TRUE(sink->finish()) << sink->error();
  const WavContents w = read_wav(path);
  ASSERT_TRUE(w.opened);
  EXPECT_EQ(w.info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_RF64);
  ASSERT_EQ(w.samples.size(), 24123u);
  double worst = 0;
  for (size_t i = 0; i < w.samples.size(); ++i)
    worst = std::max(worst, std::fabs(double(w.samples[i]) - block[i % block.size()]));
  EXPECT_LE(worst, 1.0 / 32768);
}

// The simplest of readers, Python's wave module, takes the file (when python3 is there).
TEST_F(WavFileSinkTest, PythonsWaveModuleReadsTheFile) {
  if (std::system("python3 -c 'import wave' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3 with wave";
  const fs::path path = at("py.wav");
  std::string error;
  auto sink = create_wav_file_sink(path.string(), 48000, error);
  ASSERT_TRUE(sink) << error;
  const std::vector<float> data = ramp(4800);
  sink->write(data.data(), data.size());
  ASSERT_TRUE(sink->finish()) << sink->error();
  const fs::path out = at("py.txt");
  const std::string cmd = "python3 -c 'import sys, wave; w = wave.open(sys.argv[1]); "
                          "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes(), "
                          "len(w.readframes(w.getnframes())))' " +
                          path.string() + " >" + out.string() + " 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << file_text(out);
  EXPECT_EQ(file_text(out), "1 2 48000 4800 9600\n");
}

TEST_F(WavFileSinkTest, TheHeaderIsUpToDateWhileTheRunGoes) {
  // A run that is killed never calls finish(): what the file says must
  // already hold all but the last second of what was written.
  const fs::path path = at("live.wav");
  std::string error;
  auto sink = create_wav_file_sink(path.string(), 8000, error);
  ASSERT_TRUE(sink) << error;
  const std::vector<float> block = ramp(2000);   // a quarter of a second
  for (int i = 0; i < 22; ++i) {
    sink->write(block.data(), block.size());
    const WavContents c = read_wav(path);
    ASSERT_TRUE(c.opened) << "after block " << i;
    const int64_t written = 2000 * (i + 1);
    EXPECT_LE(c.info.frames, written);
    EXPECT_GT(c.info.frames, written - 8000) << "after block " << i;
    EXPECT_EQ(c.samples.size(), static_cast<size_t>(c.info.frames));
  }
  EXPECT_TRUE(sink->finish());
  EXPECT_EQ(read_wav(path).info.frames, 44000);
}

TEST_F(WavFileSinkTest, AnExistingFileIsReplacedOnlyWhenAudioComes) {
  const std::string old_text = "an earlier run's file";
  struct Case {
    const char* what;
    int blocks;       // blocks written before the sink is dropped or finished
    bool finish;
    bool replaced;
  };
  const Case cases[] = {
      {"dropped before any audio", 0, false, false},
      {"replaced at the first write", 1, false, true},
      {"a finished run without audio", 0, true, true},
      {"a finished run", 3, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path path = at("keep.wav");
    std::ofstream(path) << old_text;
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    std::string error;
    auto sink = create_wav_file_sink(path.string(), 8000, error);
    ASSERT_TRUE(sink) << error;
    EXPECT_EQ(file_text(path), old_text) << "creating the sink touches nothing";
    const std::vector<float> block = ramp(100);
    for (int i = 0; i < c.blocks; ++i) sink->write(block.data(), block.size());
    if (c.blocks > 0) {
      EXPECT_NE(file_text(path), old_text) << "the first write puts the new file in place";
    }
    if (c.finish) {
      EXPECT_TRUE(sink->finish()) << sink->error();
    }
    sink.reset();
    if (c.replaced) {
      const WavContents w = read_wav(path);
      ASSERT_TRUE(w.opened);
      EXPECT_EQ(w.info.frames, 100 * c.blocks);
      EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
          << "the file keeps its permissions";
    } else {
      EXPECT_EQ(file_text(path), old_text);
    }
    EXPECT_EQ(folder_names(dir_.path()), std::vector<std::string>{"keep.wav"}) << "no temporary file is left";
    fs::remove(path);
  }
}

TEST_F(WavFileSinkTest, ASymbolicLinkStaysAndItsFileGetsTheAudio) {
  fs::create_directory(at("store"));
  std::ofstream(at("store/real.wav")) << "old";
  fs::create_symlink("store/real.wav", at("link.wav"));
  std::string error;
  auto sink = create_wav_file_sink(at("link.wav").string(), 8000, error);
  ASSERT_TRUE(sink) << error;
  const std::vector<float> block = ramp(500);
  sink->write(block.data(), block.size());
  EXPECT_TRUE(sink->finish()) << sink->error();
  EXPECT_TRUE(fs::is_symlink(at("link.wav")));
  EXPECT_EQ(read_wav(at("store/real.wav")).info.frames, 500);
  EXPECT_EQ(folder_names(at("store")), std::vector<std::string>{"real.wav"});
}

TEST_F(WavFileSinkTest, WhatCannotBeCreatedIsRefusedWithOneLine) {
  ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0600), 0);
  fs::create_directory(at("folder"));
  struct Case {
    std::string path;
    int rate_hz;
    const char* reason;
  };
  const Case cases[] = {
      {at("no_such_folder/out.wav").string(), 8000, "No such file or directory"},
      {at("folder").string(), 8000, "directory"},
      {at("pipe").string(), 8000, "pipe"},
      {"/dev/full", 8000, "No space left on device"},   // a device is written in place
      {at("out.wav").string(), 0, "rate"},
      {"", 8000, "no audio output file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string error;
    auto sink = create_wav_file_sink(c.path, c.rate_hz, error);
    EXPECT_FALSE(sink);
    EXPECT_NE(error.find(c.path), std::string::npos) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
  EXPECT_EQ(folder_names(dir_.path()), (std::vector<std::string>{"folder", "pipe"}));
}

// A file system that fills up, made with a limit on the file size in a child
// process (writes past it fail with EFBIG once SIGXFSZ is ignored).
void write_under_a_size_limit(const fs::path& path, rlim_t limit_bytes, size_t frames) {
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{limit_bytes, limit_bytes};
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(10);
  std::string error;
  auto sink = create_wav_file_sink(path.string(), 8000, error);
  if (!sink) std::_Exit(11);
  const std::vector<float> block = ramp(1000);
  for (size_t done = 0; done < frames; done += block.size()) sink->write(block.data(), block.size());
  const bool finished = sink->finish();
  std::fprintf(stderr, "[%s]\n", sink->error().c_str());
  std::_Exit(finished ? 12 : 0);
}

TEST_F(WavFileSinkTest, AFullFileSystemIsAnErrorNotSilence) {
  const fs::path path = at("full.wav");
  // Past the limit part-way through: the error names the file and the OS error.
  EXPECT_EXIT(write_under_a_size_limit(path, 16384, 20000), ::testing::ExitedWithCode(0),
              "\\[cannot write the audio output file .*full\\.wav: File too large\\]");
  // The audio up to the limit is in place, under a valid header.
  const WavContents partial = read_wav(path);
  ASSERT_TRUE(partial.opened);
  EXPECT_GT(partial.info.frames, 0);
  EXPECT_LT(partial.info.frames, 8192);

  // Full before the first block: the earlier file stays as it was.
  std::ofstream(path, std::ios::trunc) << "earlier";
  EXPECT_EXIT(write_under_a_size_limit(path, 1024, 5000), ::testing::ExitedWithCode(0), "File too large");
  EXPECT_EQ(file_text(path), "earlier");
  EXPECT_EQ(folder_names(dir_.path()), std::vector<std::string>{"full.wav"});
}

}  // namespace
