// The live capture path's ring and the master clock that follows it.
#include "machine/frontends/sdl_capture.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace machine {
namespace {

TEST(CaptureRing, MixesChannelsDownToMonoInOrder) {
  struct Case {
    int channels;
    std::vector<float> interleaved;
    std::vector<float> mono;
  };
  // Each mono sample is the mean of its frame: the first four-channel frame gives (1 + 1 + 1 - 1)
  // / 4 = 0.5, the second 0.4 / 4 = 0.1.
  const Case cases[] = {
      {1, {0.5f, -0.25f, 1.0f}, {0.5f, -0.25f, 1.0f}},
      {2, {1.0f, 0.0f, 0.5f, 0.5f, -1.0f, 1.0f}, {0.5f, 0.5f, 0.0f}},
      {4, {1.0f, 1.0f, 1.0f, -1.0f, 0.0f, 0.0f, 0.0f, 0.4f}, {0.5f, 0.1f}},
  };
  for (const Case& c : cases) {
    CaptureRing ring(48000, c.channels);
    // push counts frames, not samples: 8 samples on 4 channels are 2 frames.
    ring.push(c.interleaved.data(), c.interleaved.size() / c.channels);
    std::vector<float> out(8, 99.0f);
    ASSERT_EQ(ring.read(out.data(), out.size()), c.mono.size()) << c.channels << " channels";
    for (size_t i = 0; i < c.mono.size(); ++i) EXPECT_FLOAT_EQ(out[i], c.mono[i]) << c.channels << " channels, " << i;
    EXPECT_EQ(ring.frames_captured(), static_cast<int64_t>(c.mono.size()));
    EXPECT_EQ(ring.read(out.data(), out.size()), 0u) << "read twice";
  }
}

TEST(CaptureRing, ReadsInPiecesAcrossTheWrap) {
  CaptureRing ring(8000, 1);
  std::vector<float> block(1000);
  std::vector<float> out(700);
  // Running counters serve as the samples, so a lost, repeated or swapped one shows at once. They
  // end at 400000, which a float still holds exactly.
  float next_in = 0.0f, next_out = 0.0f;
  // Far more than the capacity passes through, read as it arrives.
  for (int round = 0; round < 400; ++round) {
    for (float& v : block) v = next_in++;
    ring.push(block.data(), block.size());
    size_t n;
    // Each block of 1000 comes out as 700 and then 300, so the pieces do not line up with the
    // pushes; a read of 0 means the ring is empty.
    while ((n = ring.read(out.data(), out.size())) > 0)
      for (size_t i = 0; i < n; ++i) ASSERT_EQ(out[i], next_out++) << "round " << round;
  }
  EXPECT_EQ(next_out, next_in);
  EXPECT_EQ(ring.frames_dropped(), 0);
}

TEST(CaptureRing, DropsWhatDoesNotFitButCountsItCaptured) {
  CaptureRing ring(48000, 1);
  const size_t extra = 100;
  // One push larger than the whole ring, with nobody reading, so exactly the last 100 frames find
  // no room.
  std::vector<float> in(CaptureRing::capacity_frames + extra);
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(i);
  ring.push(in.data(), in.size());
  EXPECT_EQ(ring.frames_captured(), static_cast<int64_t>(in.size()));
  EXPECT_EQ(ring.frames_dropped(), static_cast<int64_t>(extra));
  std::vector<float> out(in.size());
  ASSERT_EQ(ring.read(out.data(), out.size()), CaptureRing::capacity_frames);
  EXPECT_EQ(out[0], 0.0f);   // the oldest samples are kept, the newest lost
  EXPECT_EQ(out[CaptureRing::capacity_frames - 1], static_cast<float>(CaptureRing::capacity_frames - 1));
}

TEST(CaptureRing, ConvertsBetweenFramesAndMachineTime) {
  struct Case {
    int rate_hz;
    int64_t frames;
    int64_t cycles;
  };
  // Cycles are cut down to whole numbers: 480 frames at 48000 Hz are 0.01 s, or 11931.81 cycles,
  // which gives 11931.
  const Case cases[] = {
      {48000, 48000, 1193181}, {44100, 44100, 1193181}, {8000, 8000, 1193181},
      {48000, 480, 11931},     {48000, 0, 0},           {96000, 1, 12},
  };
  for (const Case& c : cases) {
    CaptureRing ring(c.rate_hz, 1);
    EXPECT_EQ(ring.cycles_of_frames(c.frames), c.cycles) << c.rate_hz << " Hz, " << c.frames;
  }
  // The fewest frames that cover a time, and back: every frame count comes back exactly.
  for (int rate : {8000, 11025, 44100, 48000, 96000, 192000}) {
    CaptureRing ring(rate, 1);
    EXPECT_EQ(ring.frames_for_cycles(0), 0);
    EXPECT_EQ(ring.frames_for_cycles(-5), 0);
    EXPECT_EQ(ring.frames_for_cycles(1), 1) << rate;
    // The way back rounds up, which undoes the cut: 11931 cycles are 479.97 frames at 48000 Hz, so
    // 480. This works because a frame lasts over six cycles even at 192000 Hz, more than the
    // fraction lost.
    for (int64_t n = 0; n < 5000; n += 7) {
      ASSERT_EQ(ring.frames_for_cycles(ring.cycles_of_frames(n)), n) << rate << " Hz, " << n;
      ASSERT_GE(ring.cycles_of_frames(ring.frames_for_cycles(n * 101)), n * 101) << rate;
    }
  }
}

TEST(CaptureClock, AllowsMachineTimeUpToTheCapturedAudioLessTheMargin) {
  auto ring = std::make_shared<CaptureRing>(48000, 1);
  const int64_t margin = capture_latency_margin_cycles;
  CaptureClock clock(ring, margin);
  // With no audio yet the time is negative, so the machine may not even start until the margin has
  // been captured.
  EXPECT_EQ(clock.now_cycles(), -margin);
  std::vector<float> tenth(4800);
  ring->push(tenth.data(), tenth.size());
  // 4800 frames are a tenth of a second, 119318 whole cycles.
  EXPECT_EQ(clock.now_cycles(), 119318 - margin);
  // Already there: no wait.
  clock.wait_until(119318 - margin);
  EXPECT_EQ(ring->frames_captured(), 4800);
}

TEST(CaptureClock, WaitEndsWhenTheDeviceHasDeliveredEnough) {
  auto ring = std::make_shared<CaptureRing>(48000, 1);
  CaptureClock clock(ring, 0);
  const int64_t target = pit_input_hz;   // one second of audio
  // Pushes 120 blocks of 480 frames, 1.2 s in all, so the target of one second is sure to be
  // passed. The thread uses the ring by reference and must be joined before the test returns.
  std::thread device([&] {
    std::vector<float> block(480);
    for (int i = 0; i < 120; ++i) ring->push(block.data(), block.size());
  });
  clock.wait_until(target);
  // At least, not equal: the device may have pushed further blocks before the waiting thread
  // looks.
  EXPECT_GE(clock.now_cycles(), target);
  device.join();
}

TEST(CaptureClock, WaitEndsWhenTheDeviceCloses) {
  auto ring = std::make_shared<CaptureRing>(48000, 1);
  CaptureClock clock(ring, 0);
  // The close may come before the wait begins or during it; the wait has to end either way.
  std::thread closer([&] { ring->close(); });
  clock.wait_until(pit_input_hz * 3600);   // an hour ahead: only the close ends it
  closer.join();
  EXPECT_EQ(ring->frames_captured(), 0);
}

// A device that delivers nothing must not freeze the run: after a short
// grace the clock follows the host clock.
TEST(CaptureClock, StalledDeviceDoesNotBlockForEver) {
  auto ring = std::make_shared<CaptureRing>(48000, 1);
  CaptureClock clock(ring, 0);
  // Nothing pushes and nothing closes the ring, so only the host clock can end this wait. The
  // count below shows that no audio was made up to do it.
  clock.wait_until(cycles_from_ms(10));
  EXPECT_EQ(ring->frames_captured(), 0);
}

}  // namespace
}  // namespace machine
