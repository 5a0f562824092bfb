/*
 * Appends one text line to a shared TimingLog for each block of audio, key or redraw that passes,
 * while the audio and keys themselves go through unchanged. The source and sink wrappers call the
 * wrapped object first and log afterwards, each numbering its blocks by its own running frame
 * count. The key and draw loggers add the machine's cycle count, which ties host time to machine
 * time. All of them share ownership of the log, so it lives as long as its last user.
 */
#include "machine/frontends/timing_log.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>

#include "machine/core/audio_source_stage.h"
#include "machine/devices/display/display_adapter.h"

namespace machine {

int64_t TimingLog::monotonic_ns() {
  // steady_clock is CLOCK_MONOTONIC on Linux, the clock a script's monotonic time reads.
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

TimingLog::TimingLog(Clock clock) : clock_(std::move(clock)) {}

void TimingLog::record(const char* event, const std::vector<int64_t>& fields) {
  std::string line = event;
  line += ' ';
  line += std::to_string(clock_());
  for (int64_t f : fields) {
    line += ' ';
    line += std::to_string(f);
  }
  line += '\n';
  // The line is built before the lock and appended under it, so lines stay whole, but those of two
  // threads may land out of time order.
  std::lock_guard<std::mutex> lock(mutex_);
  text_ += line;
}

std::string TimingLog::text() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return text_;
}

int64_t peak_ppm(const float* samples, size_t n) {
  float peak = 0.0f;
  // NaN and infinite samples are skipped; an empty block gives 0.
  for (size_t i = 0; i < n; ++i)
    if (std::isfinite(samples[i])) peak = std::max(peak, std::fabs(samples[i]));
  // A peak of 0.5 gives 500000. The cap of 1000 holds the result to 1e9, which fits even a 32-bit
  // long.
  return static_cast<int64_t>(std::lround(std::min(peak, 1000.0f) * 1e6));
}

namespace {

class LoggedSource : public AudioSourceStage {
 public:
  LoggedSource(std::unique_ptr<AudioSource> inner, std::shared_ptr<TimingLog> log)
      : AudioSourceStage(std::move(inner)), log_(std::move(log)) {}
  size_t read(float* out, size_t max_frames) override {
    const size_t n = source().read(out, max_frames);
    if (n > 0) {
      // The count is advanced after logging: reads of 256 and then 128 frames log first frames 0
      // and 256.
      log_->record("in", {frames_, static_cast<int64_t>(n), peak_ppm(out, n), source().frames_captured()});
      frames_ += static_cast<int64_t>(n);
    }
    return n;
  }

 private:
  std::shared_ptr<TimingLog> log_;
  int64_t frames_ = 0;
};

class LoggedSink : public AudioSink {
 public:
  LoggedSink(std::unique_ptr<AudioSink> inner, std::shared_ptr<TimingLog> log)
      : inner_(std::move(inner)), log_(std::move(log)) {}
  double rate_hz() const override { return inner_->rate_hz(); }
  void write(const float* in, size_t frames) override {
    // Logged once the inner write has returned, so any time spent blocked in it is included in the
    // stamp.
    inner_->write(in, frames);
    if (frames > 0) log_->record("out", {frames_, static_cast<int64_t>(frames), peak_ppm(in, frames)});
    frames_ += static_cast<int64_t>(frames);
  }
  bool finish() override { return inner_->finish(); }
  bool live() const override { return inner_->live(); }
  const std::string& error() const override { return inner_->error(); }

 private:
  std::unique_ptr<AudioSink> inner_;
  std::shared_ptr<TimingLog> log_;
  int64_t frames_ = 0;
};


}  // namespace

std::unique_ptr<AudioSource> log_audio_source(std::unique_ptr<AudioSource> source, std::shared_ptr<TimingLog> log) {
  return std::make_unique<LoggedSource>(std::move(source), std::move(log));
}

std::unique_ptr<AudioSink> log_audio_sink(std::unique_ptr<AudioSink> sink, std::shared_ptr<TimingLog> log) {
  return std::make_unique<LoggedSink>(std::move(sink), std::move(log));
}

DueKeys LoggedKeySource::take_due(int64_t now_cycles, size_t room) {
  DueKeys due = inner_.take_due(now_cycles, room);
  for (uint16_t code : due.codes) log_->record("key", {now_cycles, code});
  return due;
}

void DrawLog::frame(const DisplayAdapter& display, int64_t now_cycles) {
  const uint64_t drawn = frames_drawn_();
  // Calls without a new drawing log nothing, and several drawings between two calls give one line.
  if (drawn == seen_) return;
  seen_ = drawn;
  std::array<int64_t, 16> counts{};
  // In other modes the line is still written, with sixteen zero counts.
  if (display.mode() == DisplayAdapter::Mode::graphics640x480)
    for (uint8_t index : display.framebuffer()) ++counts[index & 0x0F];
  std::vector<int64_t> fields{now_cycles};
  fields.insert(fields.end(), counts.begin(), counts.end());
  log_->record("draw", fields);
}

}  // namespace machine
