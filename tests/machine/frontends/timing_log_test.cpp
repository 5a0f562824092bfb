// The timing log's wrappers: each passes everything through unchanged and
// logs its events with the host time, in the documented line format.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "machine/devices/display/display_adapter.h"
#include "machine/frontends/timing_log.h"

namespace {

using namespace machine;

// The clock reads the caller's variable by reference at each call, so a test moves host time by
// assigning to it. The variable must outlive any use of the log's clock.
std::shared_ptr<TimingLog> log_at(int64_t& now_ns) {
  return std::make_shared<TimingLog>([&now_ns] { return now_ns; });
}

// A newline at the end of the text adds no empty entry, so the tests compare whole lines only.
std::vector<std::string> lines(const TimingLog& log) {
  std::vector<std::string> out;
  std::istringstream in(log.text());
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

class RecordingSink : public AudioSink {
 public:
  double rate_hz() const override { return 48000; }
  void write(const float* in, size_t frames) override { samples.insert(samples.end(), in, in + frames); }
  bool finish() override {
    finished = true;
    return true;
  }
  bool live() const override { return true; }
  std::vector<float> samples;
  bool finished = false;
};

class RampSource : public AudioSource {
 public:
  double rate_hz() const override { return 8000; }
  // The ramp goes on across calls: a first read of 8 gives 0, -0.25, -0.5, and a following read of
  // 2 gives -0.75, -1. The values never rise above zero, so a peak taken without the absolute
  // value would show as 0.
  size_t read(float* out, size_t max_frames) override {
    const size_t n = std::min<size_t>(max_frames, 3);
    for (size_t i = 0; i < n; ++i) out[i] = -0.25f * static_cast<float>(next_++);
    return n;
  }
  bool ended() const override { return false; }
  bool live() const override { return true; }
  int64_t frames_captured() const override { return 100; }
  std::optional<int64_t> length_frames() const override { return 12345; }
  std::string describe() const override { return "ramp"; }

 private:
  int next_ = 0;
};

TEST(TimingLog, AudioPassesThroughAndEachBlockIsLoggedWithItsPeak) {
  int64_t now_ns = 1000;
  auto log = log_at(now_ns);
  auto inner = std::make_unique<RecordingSink>();
  // Taken before the move, which leaves inner null; it is valid only while the sink object lives.
  RecordingSink& seen = *inner;
  auto sink = log_audio_sink(std::move(inner), log);
  const float block1[] = {0.0f, 0.5f, -0.75f};
  const float block2[] = {0.125f};
  sink->write(block1, 3);
  now_ns = 2000;
  sink->write(block2, 1);
  EXPECT_TRUE(sink->live());
  EXPECT_EQ(sink->rate_hz(), 48000);
  EXPECT_TRUE(sink->finish());
  EXPECT_TRUE(seen.finished);
  EXPECT_EQ(seen.samples, (std::vector<float>{0.0f, 0.5f, -0.75f, 0.125f}));

  auto source = log_audio_source(std::make_unique<RampSource>(), log);
  float got[8] = {};
  now_ns = 3000;
  ASSERT_EQ(source->read(got, 8), 3u);
  EXPECT_EQ(got[2], -0.5f);
  ASSERT_EQ(source->read(got, 2), 2u);
  EXPECT_EQ(source->length_frames(), std::optional<int64_t>(12345));
  EXPECT_EQ(source->frames_captured(), 100);

  // After the host time come the frames that went before, the block's frames and its absolute peak
  // in millionths: -0.75 gives 750000. Input lines end with frames_captured(). The second read
  // starts at 3 because the first returned 3 frames, not the 8 asked for.
  EXPECT_EQ(lines(*log), (std::vector<std::string>{"out 1000 0 3 750000", "out 2000 3 1 125000",
                                                   "in 3000 0 3 500000 100", "in 3000 3 2 1000000 100"}));
}

class OneKey : public KeySource {
 public:
  std::optional<int64_t> next_key_cycles() const override { return 0; }
  // Keeps each room it is given, so the test can see the limit arrive unchanged and how often it
  // was asked.
  DueKeys take_due(int64_t, size_t room) override {
    rooms.push_back(room);
    return {{0x3F00}, 0x02};
  }
  bool exhausted() const override { return true; }
  std::vector<size_t> rooms;
};

TEST(TimingLog, KeysReachTheKeyboardAndAreLoggedAtTheirMachineTime) {
  int64_t now_ns = 77;
  auto log = log_at(now_ns);
  OneKey inner;
  LoggedKeySource keys(inner, log);
  const DueKeys due = keys.take_due(1193181, 7);
  EXPECT_EQ(inner.rooms, std::vector<size_t>{7});
  EXPECT_TRUE(keys.exhausted());
  EXPECT_EQ(due.codes, std::vector<uint16_t>{0x3F00});
  EXPECT_EQ(due.shift_flags, std::optional<uint8_t>{0x02});
  // 16128 is 0x3F00 in decimal; the shift flags are not in the line.
  EXPECT_EQ(lines(*log), std::vector<std::string>{"key 77 1193181 16128"});
}

TEST(TimingLog, ADrawIsLoggedOnlyWhenTheWindowDrewWithTheScreensColourCounts) {
  int64_t now_ns = 5;
  auto log = log_at(now_ns);
  uint64_t drawn = 0;
  DrawLog draws([&drawn] { return drawn; }, log);
  DisplayAdapter display;
  display.set_graphics_mode();
  display.set_pixel(1, 1, 15);
  display.set_pixel(2, 1, 15);
  display.set_pixel(3, 1, 4);
  draws.frame(display, 10);   // nothing drawn yet
  drawn = 1;
  // The count has gone from 0 to 1, so this frame is logged; the next finds it still 1 and adds
  // nothing.
  draws.frame(display, 20);
  draws.frame(display, 30);   // the same drawing
  const std::vector<std::string> got = lines(*log);
  ASSERT_EQ(got.size(), 1u);
  // Sixteen counts, colour 0 first: 307200 - 3 = 307197 untouched pixels, one of colour 4 and two
  // of colour 15.
  std::string expected = "draw 5 20 " + std::to_string(640 * 480 - 3) + " 0 0 0 1";
  for (int i = 5; i < 15; ++i) expected += " 0";
  expected += " 2";
  EXPECT_EQ(got[0], expected);
}

}  // namespace
