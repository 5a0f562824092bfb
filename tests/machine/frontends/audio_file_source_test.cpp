// Audio files in: formats, rates, channel mixing, streaming and refusals,
// on files written with libsndfile into a scratch directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "machine/frontends/audio_file_source.h"
#include "machine/frontends/pcm_wav_source.h"

namespace {

namespace fs = std::filesystem;
using machine::open_audio_file;

// Gives each test a scratch directory of its own, with helpers to write a file through libsndfile
// and to read a source to its end.
class AudioFileTest : public ::testing::Test {
 protected:
  // The process id and the test's name go into the path, so tests run in parallel processes do not
  // delete each other's files.
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("feldhell_audio_file_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes interleaved frames of `channels` channels.
  std::string write(const std::string& name, int format, int rate, int channels, const std::vector<float>& data) {
    const std::string path = (dir_ / name).string();
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    // EXPECT rather than ASSERT, because a fatal assertion can only return from a void function;
    // hence the separate return below.
    EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
    if (!f) return path;
    // The count is in frames, not samples: 96000 floats on 2 channels are 48000 frames.
    sf_writef_float(f, data.data(), static_cast<sf_count_t>(data.size() / channels));
    sf_close(f);
    return path;
  }

  // Relies on read returning 0 only at the end; a short read is kept and the loop goes on. On a
  // source that has stopped on an error it returns what came before, so callers that care must
  // look at error() themselves.
  static std::vector<float> read_all(machine::AudioSource& s) {
    std::vector<float> out;
    float buf[1000];
    for (;;) {
      const size_t n = s.read(buf, 1000);
      if (n == 0) break;
      out.insert(out.end(), buf, buf + n);
    }
    return out;
  }

  fs::path dir_;
};

TEST_F(AudioFileTest, FormatsAndRatesDecodeToTheSamples) {
  struct Case {
    const char* name;
    int format;
    int rate;
    double tolerance;   // two steps of the format's quantisation (written x 32767, read / 32768)
  };
  const Case cases[] = {
      {"a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 2.0 / 32768},
      {"b.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2.0 / 32768},
      {"c.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 1e-7},
      {"d.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 96000, 2.0 / 8388608},
      {"e.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2.0 / 32768},
      {"f.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 48000, 2.0 / 8388608},
  };
  for (const Case& c : cases) {
    // Longer than one decoding block, so that the blocks join up.
    std::vector<float> data(10000);
    // A peak of 0.7 stays clear of full scale, so clipping cannot add to the quantisation error
    // being measured.
    for (size_t i = 0; i < data.size(); ++i)
      data[i] = static_cast<float>(0.7 * std::sin(2 * std::numbers::pi * 850.0 * i / c.rate));
    const std::string path = write(c.name, c.format, c.rate, 1, data);
    std::string error;
    auto src = open_audio_file(path, error);
    ASSERT_NE(src, nullptr) << c.name << ": " << error;
    EXPECT_EQ(src->rate_hz(), c.rate) << c.name;
    EXPECT_FALSE(src->live());
    // Opening must not count as reaching the end, even though nothing has been read yet; the flag
    // is checked again after the last sample.
    EXPECT_FALSE(src->ended());
    const auto got = read_all(*src);
    ASSERT_EQ(got.size(), data.size()) << c.name;
    double worst = 0;
    for (size_t i = 0; i < data.size(); ++i) worst = std::max(worst, std::fabs(double(got[i]) - data[i]));
    EXPECT_LE(worst, c.tolerance) << c.name;
    EXPECT_TRUE(src->ended()) << c.name;
    float one;
    EXPECT_EQ(src->read(&one, 1), 0u) << c.name << ": a file gives nothing after its end";
  }
}

// A plain WAV file is read by a reader of its own: it must give exactly the
// samples libsndfile gives, mixed the same way, for every encoding it takes;
// a file it does not take whole (cut short here) still reads as libsndfile reads it.
TEST_F(AudioFileTest, APlainWavGivesLibsndfilesSamplesExactly) {
  const int formats[] = {SF_FORMAT_WAV | SF_FORMAT_PCM_U8,  SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                         SF_FORMAT_WAV | SF_FORMAT_PCM_24,  SF_FORMAT_WAV | SF_FORMAT_PCM_32,
                         SF_FORMAT_WAV | SF_FORMAT_FLOAT,   SF_FORMAT_WAVEX | SF_FORMAT_PCM_16,
                         SF_FORMAT_WAVEX | SF_FORMAT_FLOAT};
  // A multiply and an add modulo 2^32 step this state, so each run writes the same samples. It is
  // not reset between cases, so each file gets different data.
  uint32_t lfsr = 0x2468ACE1u;
  for (const int format : formats) {
    for (const int channels : {1, 2, 3}) {
      for (const bool cut : {false, true}) {
        SCOPED_TRACE(testing::Message() << "format 0x" << std::hex << format << std::dec << ", " << channels
                                        << " channel(s)" << (cut ? ", cut short" : ""));
        std::vector<float> data(static_cast<size_t>(70001 * channels));   // blocks of the reader do not divide it
        for (float& v : data) {
          lfsr = lfsr * 1664525u + 1013904223u;
          // Scaled to reach 1.1, beyond full scale, so the two readers must also agree on what a
          // file holds when its input was too loud.
          v = static_cast<float>(static_cast<int32_t>(lfsr) / 2147483648.0 * 1.1);
        }
        const std::string path = write("x.wav", format, 44100, channels, data);
        // 1001 is odd, so with 16-bit samples the cut falls inside a sample and leaves a partial
        // frame at the end, while the header still announces the full length.
        if (cut) fs::resize_file(path, fs::file_size(path) - 1001);
        // Zeroed because libsndfile wants the format field to be 0 when it opens a file for
        // reading.
        SF_INFO info{};
        SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
        ASSERT_NE(f, nullptr);
        // Asks for integer samples scaled to the range -1 to 1 instead of their raw values.
        sf_command(f, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
        std::vector<float> all(static_cast<size_t>(info.frames * channels));
        // Trimmed to the frames really read, which may be fewer than the count announced, so that
        // no leftover zeros enter the expected samples.
        all.resize(static_cast<size_t>(sf_readf_float(f, all.data(), info.frames) * channels));
        sf_close(f);
        std::vector<float> want(all.size() / static_cast<size_t>(channels));
        // The expected samples go through the program's own mixer, so this test checks the reading
        // alone; ChannelsAreMixedToMono checks the mixing against fixed numbers.
        machine::mix_to_mono(all.data(), channels, want.size(), want.data());

        std::string error;
        auto src = open_audio_file(path, error);
        ASSERT_NE(src, nullptr) << error;
        const std::vector<float> got = read_all(*src);
        ASSERT_EQ(got.size(), want.size());
        EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(float)), 0) << "not the same bits";
        // The length must match the count libsndfile reports on opening, for the cut files too.
        EXPECT_EQ(src->length_frames(), std::optional<int64_t>(info.frames));
        char expected[128];
        // The text is exact, down to the singular for one channel and one decimal of seconds:
        // 70001 frames at 44100 Hz are 1.587 s, printed as 1.6.
        std::snprintf(expected, sizeof expected, " (44100 Hz, %d channel%s, %.1f s)", channels, channels == 1 ? "" : "s",
                      static_cast<double>(info.frames) / 44100.0);
        EXPECT_EQ(src->describe(), "audio file " + path + expected);
        EXPECT_TRUE(src->ended());
        EXPECT_TRUE(src->error().empty()) << src->error();
      }
    }
  }
}

TEST_F(AudioFileTest, ChannelsAreMixedToMono) {
  struct Case {
    int channels;
    std::vector<float> frame;   // one frame, repeated
    float mono;
  };
  // Mono is the mean of the channels, not their sum: (0.8 + 0.4 + 0 - 0.4) / 4 = 0.2. Opposite
  // channels cancel to 0.
  const Case cases[] = {
      {2, {0.5f, -0.25f}, 0.125f},
      {2, {0.5f, -0.5f}, 0.0f},
      {4, {0.8f, 0.4f, 0.0f, -0.4f}, 0.2f},
  };
  for (const Case& c : cases) {
    std::vector<float> data;
    for (int i = 0; i < 5000; ++i) data.insert(data.end(), c.frame.begin(), c.frame.end());
    // Both stereo cases write m2.wav; the second replaces the first, whose source is gone by then.
    const std::string path = write("m" + std::to_string(c.channels) + ".wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT,
                                   44100, c.channels, data);
    std::string error;
    auto src = open_audio_file(path, error);
    ASSERT_NE(src, nullptr) << error;
    const auto got = read_all(*src);
    ASSERT_EQ(got.size(), 5000u);
    // Looks at the start, the middle and the end, so a channel offset that slips between blocks
    // would show.
    for (float v : {got.front(), got[2500], got.back()}) EXPECT_NEAR(v, c.mono, 1e-6) << c.channels;
  }
}

TEST_F(AudioFileTest, ReadsInSmallPiecesAsInOne) {
  // Pieces of 7 frames, across the reader's blocks of the file (whole
  // frames of 6 bytes in the second case, which do not fill a block).
  struct Case {
    int format, channels;
    size_t frames;
  };
  const Case cases[] = {{SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 9001}, {SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 40001}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames);
    std::vector<float> data(c.frames * static_cast<size_t>(c.channels));
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<float>((i % 200) / 200.0 - 0.5);
    const std::string path = write("p.wav", c.format, 22050, c.channels, data);
    std::string error;
    auto whole = open_audio_file(path, error);
    ASSERT_NE(whole, nullptr) << error;
    const std::vector<float> want = read_all(*whole);
    ASSERT_EQ(want.size(), c.frames);
    // Only the mono float file stores the samples unchanged, so only it can be compared with the
    // input. The 24-bit stereo file is quantised and mixed, and is held to the result of the large
    // reads instead.
    if (c.channels == 1) {
      EXPECT_EQ(want, data);
    }
    // Opened anew, because the first source has already been read to its end.
    auto src = open_audio_file(path, error);
    std::vector<float> got;
    float buf[7];
    // Neither length is a multiple of 7: 9001 leaves a last piece of 6 frames and 40001 one of 3,
    // so the short final read is covered too.
    for (size_t n; (n = src->read(buf, 7)) > 0;) got.insert(got.end(), buf, buf + n);
    EXPECT_EQ(got, want);
    EXPECT_TRUE(src->ended());
  }
}

// A valid header with no frames is not a refusal: the file opens, and the first read gives 0 and
// marks the end.
TEST_F(AudioFileTest, EmptyFileEndsAtOnce) {
  const std::string path = write("empty.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, {});
  std::string error;
  auto src = open_audio_file(path, error);
  ASSERT_NE(src, nullptr) << error;
  float one;
  EXPECT_EQ(src->read(&one, 1), 0u);
  EXPECT_TRUE(src->ended());
}

TEST_F(AudioFileTest, UnreadableFilesAreRefusedWithOneLine) {
  const std::string text = (dir_ / "notes.wav").string();
  std::ofstream(text) << "this is not audio\n";
  const std::string truncated = (dir_ / "cut.wav").string();
  {
    // The length is given explicitly because the bytes contain zeros, where a plain C string would
    // stop. The enclosing block closes the stream, so the bytes are on disk before the file is
    // opened.
    std::ofstream f(truncated, std::ios::binary);
    f.write("RIFF\x24\x00\x00\x00WAVEfmt ", 16);   // a header that stops in the middle
  }
  const std::string directory = dir_.string();
  struct Case {
    std::string path;
  };
  // The directory is a case apart from the missing file: on Linux a directory can be opened
  // read-only, and it is reading from it that fails.
  const Case cases[] = {{(dir_ / "missing.wav").string()}, {text}, {truncated}, {directory}, {""}};
  for (const Case& c : cases) {
    std::string error;
    auto src = open_audio_file(c.path, error);
    EXPECT_EQ(src, nullptr) << c.path;
    EXPECT_FALSE(error.empty()) << c.path;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    if (!c.path.empty()) {
      EXPECT_NE(error.find(c.path), std::string::npos) << "names the file: " << error;
    }
  }
}

TEST_F(AudioFileTest, DescribesItself) {
  // 96000 samples on 2 channels at 48000 Hz make 48000 frames, the 1.0 s looked for below.
  const std::string path = write("d.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, std::vector<float>(96000));
  std::string error;
  auto src = open_audio_file(path, error);
  ASSERT_NE(src, nullptr) << error;
  const std::string d = src->describe();
  EXPECT_NE(d.find(path), std::string::npos) << d;
  EXPECT_NE(d.find("48000 Hz"), std::string::npos) << d;
  EXPECT_NE(d.find("1.0 s"), std::string::npos) << d;
}

std::vector<float> tone(size_t frames, int rate) {
  std::vector<float> data(frames);
  for (size_t i = 0; i < frames; ++i)
    data[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 850.0 * static_cast<double>(i) / rate));
  return data;
}

// Both a complete file and a broken one stop giving samples and report ended(); only error() tells
// them apart. The undamaged copy is there to show that a normal end leaves error() empty.
TEST_F(AudioFileTest, ADecodingErrorPartWayThroughIsReportedNotAnEnd) {
  // A FLAC cut short, as a copy that stopped part-way would leave it.
  const std::string whole = write("whole.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 1, tone(240000, 48000));
  std::ifstream in(whole, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  struct Case {
    const char* name;
    size_t keep_bytes;
    bool damaged;
  };
  const Case cases[] = {
      {"third.flac", bytes.size() / 3, true},
      {"most.flac", bytes.size() * 9 / 10, true},
      {"whole.flac", bytes.size(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir_ / c.name).string();
    // The undamaged case is the file written above, already in place under that name. For the
    // others the temporary stream closes at the end of this statement, so the shortened copy is
    // complete before it is opened.
    if (c.keep_bytes != bytes.size()) std::ofstream(path, std::ios::binary).write(bytes.data(), c.keep_bytes);
    std::string error;
    auto src = open_audio_file(path, error);
    ASSERT_NE(src, nullptr) << error;
    EXPECT_TRUE(src->error().empty()) << "the first block decodes: " << src->error();
    std::vector<float> got;
    float buf[333];   // pieces that do not match the decoder's blocks
    for (size_t n; (n = src->read(buf, 333)) > 0;) got.insert(got.end(), buf, buf + n);
    EXPECT_TRUE(src->ended());
    if (!c.damaged) {
      EXPECT_EQ(got.size(), 240000u);
      EXPECT_TRUE(src->error().empty()) << src->error();
      continue;
    }
    EXPECT_LT(got.size(), 240000u);
    // Finding the text at 0 means the message begins with it; what follows "at" is not pinned
    // down.
    EXPECT_EQ(src->error().rfind("cannot decode audio file " + path + " at ", 0), 0u) << src->error();
    EXPECT_EQ(src->error().find('\n'), std::string::npos) << src->error();
  }
}

// Opening a FIFO for reading normally blocks until a writer appears, so a notice given after the
// open would come too late to tell the user why nothing happens.
TEST_F(AudioFileTest, AFifoSaysItWaitsForAWriterBeforeItWaits) {
  const std::string wav = write("t.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, tone(12000, 8000));
  std::ifstream in(wav, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::string fifo = (dir_ / "radio.fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  // The writer can open its end only once the reader has opened its own;
  // it notes whether the notice had come by then.
  std::atomic<bool> noticed{false};
  // A plain bool is enough: the writer thread sets it and this thread reads it only after the
  // join. The flag above is atomic because both threads use it while they run.
  bool noticed_before_open = false;
  std::thread writer([&] {
    int fd = -1;
    // A non-blocking open for writing fails with ENXIO as long as no reader has the FIFO open, so
    // this tries again every millisecond; any other error ends the loop.
    while ((fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 && errno == ENXIO)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (fd < 0) return;
    // Taken straight after the open succeeds and before any byte is sent, so a notice prompted by
    // arriving data would not count.
    noticed_before_open = noticed.load();
    ::fcntl(fd, F_SETFL, 0);
    // The descriptor is blocking again by now, so a full pipe makes write wait rather than fail; a
    // write may still take only part of the bytes, hence the loop.
    for (size_t done = 0; done < bytes.size();) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::close(fd);
  });
  std::vector<std::string> notices;
  std::string error;
  auto src = open_audio_file(fifo, error, [&](const std::string& line) {
    notices.push_back(line);
    noticed = true;
  });
  std::vector<float> got;
  if (src) got = read_all(*src);
  // Joined before the first ASSERT: a fatal assertion returns from the test, and destroying a
  // thread that is still joinable ends the whole process.
  writer.join();
  ASSERT_NE(src, nullptr) << error;
  EXPECT_EQ(notices, std::vector<std::string>{"waiting for a writer on the FIFO " + fifo});
  EXPECT_TRUE(noticed_before_open);
  // All 12000 frames must arrive, although a FIFO cannot be rewound or measured in advance.
  EXPECT_EQ(got.size(), 12000u);
  EXPECT_TRUE(src->error().empty()) << src->error();
}

}  // namespace
