#pragma once
// Host times of chosen events at the machine's edge, for measuring latency
// outside the machine (scripts/tools/measure_latency.sh): when audio was taken
// from the source, when output was handed to the sink, when a key reached the
// keyboard, when the window drew. One line an event:
//
//   in    HOST_NS FIRST_FRAME FRAMES PEAK_PPM CAPTURED   audio read from the source
//   out   HOST_NS FIRST_FRAME FRAMES PEAK_PPM            audio written to the sink
//   key   HOST_NS MACHINE_CYCLES BIOS_CODE               a key handed to the keyboard
//   draw  HOST_NS MACHINE_CYCLES COUNT0 .. COUNT15       the window drew: pixels of each colour index
//   rate  HOST_NS IN_HZ OUT_HZ                           the rates of the source and the sink (0: none)
//
// HOST_NS is the host's monotonic clock (CLOCK_MONOTONIC) in nanoseconds;
// PEAK_PPM the largest magnitude in the block in millionths of full scale;
// CAPTURED the frames a live device has captured so far. Kept only when asked
// for: nothing of it runs otherwise.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "machine/core/audio_io.h"
#include "machine/core/key_source.h"
#include "machine/core/screen_observer.h"

namespace machine {

class TimingLog {
 public:
  using Clock = std::function<int64_t()>;   // host nanoseconds
  static int64_t monotonic_ns();

  explicit TimingLog(Clock clock = monotonic_ns);
  // Safe from any thread.
  void record(const char* event, const std::vector<int64_t>& fields);
  std::string text() const;

 private:
  Clock clock_;
  mutable std::mutex mutex_;
  std::string text_;
};

// The largest magnitude of the samples, in millionths of full scale.
int64_t peak_ppm(const float* samples, size_t n);

// A source and a sink that log each block on their way; otherwise they are
// the ones they wrap.
std::unique_ptr<AudioSource> log_audio_source(std::unique_ptr<AudioSource> source, std::shared_ptr<TimingLog> log);
std::unique_ptr<AudioSink> log_audio_sink(std::unique_ptr<AudioSink> sink, std::shared_ptr<TimingLog> log);

// A key source whose keys are logged as the keyboard takes them.
class LoggedKeySource : public KeySource {
 public:
  LoggedKeySource(KeySource& inner, std::shared_ptr<TimingLog> log) : inner_(inner), log_(std::move(log)) {}
  std::optional<int64_t> next_key_cycles() const override { return inner_.next_key_cycles(); }
  DueKeys take_due(int64_t now_cycles, size_t room) override;
  bool exhausted() const override { return inner_.exhausted(); }
  bool keys_wait_for_room() const override { return inner_.keys_wait_for_room(); }

 private:
  KeySource& inner_;
  std::shared_ptr<TimingLog> log_;
};

// Watches a window: each time it has drawn (frames_drawn went up; called
// after the window at the pacing points), logs what the screen held.
class DrawLog : public ScreenObserver {
 public:
  DrawLog(std::function<uint64_t()> frames_drawn, std::shared_ptr<TimingLog> log)
      : frames_drawn_(std::move(frames_drawn)), log_(std::move(log)) {}
  void frame(const DisplayAdapter& display, int64_t now_cycles) override;

 private:
  std::function<uint64_t()> frames_drawn_;
  std::shared_ptr<TimingLog> log_;
  uint64_t seen_ = 0;
};

}  // namespace machine
