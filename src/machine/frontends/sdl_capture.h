#pragma once
// A live capture device (SDL2) as an audio source, opened at the device's own
// rate, its channels mixed down to mono; and a master clock for realtime
// pacing that follows the device's sample clock.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "machine/core/audio_io.h"
#include "machine/core/clock.h"
#include "machine/core/device_interfaces.h"

namespace machine {

// How far machine time stays behind the audio captured so far, so that the
// input path's resampler always has the samples it needs at hand.
inline constexpr int64_t capture_latency_margin_cycles = pit_input_hz * 8 / 1000;   // 8 ms

// What the device's callback hands over: a single-producer, single-consumer
// ring of mono samples, the count of frames captured, and a signal for a
// waiting machine thread.
class CaptureRing {
 public:
  static constexpr size_t capacity_frames = size_t{1} << 17;   // about 2.7 s at 48 kHz

  CaptureRing(int rate_hz, int channels) : rate_hz_(rate_hz), channels_(channels < 1 ? 1 : channels) {}

  int rate_hz() const { return rate_hz_; }
  int channels() const { return channels_; }

  // The device's thread: frames of interleaved channels, mixed to mono and
  // appended; what does not fit is counted as dropped. Wakes a waiting reader.
  void push(const float* interleaved, size_t frames);
  // The machine's thread: up to max_frames of the oldest samples.
  size_t read(float* out, size_t max_frames);

  int64_t frames_captured() const { return captured_.load(); }
  int64_t frames_dropped() const { return dropped_.load(); }
  // The device is closed: waits end.
  void close();

  // Machine time covered by this many frames, and the fewest frames that cover a machine time.
  int64_t cycles_of_frames(int64_t frames) const;
  int64_t frames_for_cycles(int64_t cycles) const;

  // Sleeps until frames_captured() >= frames or the ring is closed (true), or
  // until the deadline (false).
  bool wait_for_frames(int64_t frames, std::chrono::steady_clock::time_point deadline);
  std::chrono::steady_clock::time_point last_arrival() const;

 private:
  int rate_hz_;
  int channels_;
  std::vector<float> ring_ = std::vector<float>(capacity_frames);
  std::atomic<uint64_t> write_pos_{0};   // written by the device's thread only
  std::atomic<uint64_t> read_pos_{0};    // written by the machine's thread only
  std::atomic<int64_t> captured_{0};
  std::atomic<int64_t> dropped_{0};
  std::atomic<int64_t> last_arrival_ns_{0};
  std::atomic<bool> closed_{false};
  std::mutex mutex_;
  std::condition_variable arrived_;
};

// Realtime pacing on the capture device's clock: machine time may go as far
// as the audio captured so far, less margin_cycles. A device that has
// delivered nothing for a while has stalled; the clock then follows the host's
// clock from its last delivery, so that the run (and its window) goes on.
class CaptureClock : public MasterClock {
 public:
  static constexpr auto stall_grace = std::chrono::milliseconds(250);

  CaptureClock(std::shared_ptr<CaptureRing> ring, int64_t margin_cycles);
  int64_t now_cycles() override;
  void wait_until(int64_t target_cycles) override;

 private:
  std::shared_ptr<CaptureRing> ring_;
  int64_t margin_cycles_;
  std::chrono::steady_clock::time_point started_;
};

class SdlCapture : public AudioSource {
 public:
  // device_name empty: the default capture device. nullptr and a one-line
  // reason in error when it cannot be opened (or the SDL module cannot be loaded).
  static std::unique_ptr<SdlCapture> open(const std::string& device_name, std::string& error);
  // The same, in the SDL module, which open() calls.
  static std::unique_ptr<SdlCapture> open_device(const std::string& device_name, std::string& error);
  // The device is closed by the capture open_device makes, in the module; this
  // class has no member written in the module alone, so its type information
  // is made wherever it is used (the binary needs it for the sanitizers' checks).
  ~SdlCapture() override = default;
  SdlCapture(const SdlCapture&) = delete;
  SdlCapture& operator=(const SdlCapture&) = delete;

  double rate_hz() const override { return ring_->rate_hz(); }
  size_t read(float* out, size_t max_frames) override { return ring_->read(out, max_frames); }
  bool ended() const override { return false; }
  bool live() const override { return true; }
  int64_t frames_captured() const override { return ring_->frames_captured(); }
  std::string describe() const override { return description_; }
  int64_t frames_dropped() const { return ring_->frames_dropped(); }

  // The clock for realtime runs; it may outlive this source (once the device
  // is closed it no longer waits).
  std::unique_ptr<MasterClock> make_master_clock(int64_t margin_cycles = capture_latency_margin_cycles);

 protected:
  SdlCapture() = default;
  std::shared_ptr<CaptureRing> ring_;
  uint32_t device_ = 0;
  std::string description_;
};

}  // namespace machine
