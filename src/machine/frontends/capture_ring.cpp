/*
 * Carries captured audio from one pushing thread to one reading thread, and derives time in cycles
 * from the count of frames captured. The clock does not look at the samples, so time advances
 * whether or not read is called; wait_until turns to the host's clock when frames stop coming.
 */
#include "machine/frontends/sdl_capture.h"

#include <algorithm>

namespace machine {

namespace {
using host_clock = std::chrono::steady_clock;
constexpr auto wait_slice = std::chrono::milliseconds(100);

int64_t host_ns_now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(host_clock::now().time_since_epoch()).count();
}
}  // namespace

// ---- the ring ----

void CaptureRing::push(const float* in, size_t frames) {
  const uint64_t w = write_pos_.load(std::memory_order_relaxed);
  const uint64_t r = read_pos_.load(std::memory_order_acquire);
  // The positions only grow and are masked just for indexing, so w - r is the fill; when the ring
  // is full the newest frames are dropped and the unread ones kept.
  const uint64_t room = capacity_frames - (w - r);
  const uint64_t keep = std::min<uint64_t>(room, frames);
  const float scale = 1.0f / static_cast<float>(channels_);
  for (uint64_t i = 0; i < keep; ++i) {
    float sum = 0.0f;
    for (int c = 0; c < channels_; ++c) sum += in[i * channels_ + c];
    ring_[(w + i) & (capacity_frames - 1)] = sum * scale;
  }
  // Stored after the samples, with release to match the acquire in read, so that the reader cannot
  // see the new position before the samples.
  write_pos_.store(w + keep, std::memory_order_release);
  if (keep < frames) dropped_.fetch_add(static_cast<int64_t>(frames - keep));
  last_arrival_ns_.store(host_ns_now());
  {
    std::lock_guard<std::mutex> lock(mutex_);   // so that a waiter cannot miss the signal
    // Dropped frames count too, or the clock would fall behind the device whenever the reader is
    // late.
    captured_.fetch_add(static_cast<int64_t>(frames));
  }
  arrived_.notify_all();
}

size_t CaptureRing::read(float* out, size_t max_frames) {
  const uint64_t r = read_pos_.load(std::memory_order_relaxed);
  const uint64_t w = write_pos_.load(std::memory_order_acquire);
  const size_t n = static_cast<size_t>(std::min<uint64_t>(w - r, max_frames));
  for (size_t i = 0; i < n; ++i) out[i] = ring_[(r + i) & (capacity_frames - 1)];
  read_pos_.store(r + n, std::memory_order_release);
  return n;
}

void CaptureRing::close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_.store(true);
  }
  arrived_.notify_all();
}

int64_t CaptureRing::cycles_of_frames(int64_t frames) const {
  return static_cast<int64_t>(static_cast<__int128>(frames) * pit_input_hz / rate_hz_);
}

int64_t CaptureRing::frames_for_cycles(int64_t cycles) const {
  if (cycles <= 0) return 0;
  // Rounded up, so that this many frames converted back are no fewer than cycles; rounding down
  // could end wait_until short of its target.
  return static_cast<int64_t>((static_cast<__int128>(cycles) * rate_hz_ + pit_input_hz - 1) / pit_input_hz);
}

bool CaptureRing::wait_for_frames(int64_t frames, host_clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  return arrived_.wait_until(lock, deadline, [&] { return captured_.load() >= frames || closed_.load(); });
}

host_clock::time_point CaptureRing::last_arrival() const {
  return host_clock::time_point(std::chrono::nanoseconds(last_arrival_ns_.load()));
}

// ---- the clock ----

CaptureClock::CaptureClock(std::shared_ptr<CaptureRing> ring, int64_t margin_cycles)
    : ring_(std::move(ring)), margin_cycles_(margin_cycles), started_(host_clock::now()) {}

int64_t CaptureClock::now_cycles() { return ring_->cycles_of_frames(ring_->frames_captured()) - margin_cycles_; }

void CaptureClock::wait_until(int64_t target_cycles) {
  const int64_t needed = ring_->frames_for_cycles(target_cycles + margin_cycles_);
  for (;;) {
    const int64_t have = ring_->frames_captured();
    if (have >= needed) return;
    // Where the host's clock says the device would be by now, had it kept delivering.
    const int64_t behind_ns = static_cast<int64_t>(
        static_cast<__int128>(ring_->cycles_of_frames(needed) - ring_->cycles_of_frames(have)) * 1000000000 /
        pit_input_hz);
    // With 480 frames missing at 48 kHz, the limit is 10 ms plus the grace after the last arrival.
    // started_ keeps an arrival older than the clock from counting as a stall.
    const auto stalled_by = std::max(ring_->last_arrival(), started_) + stall_grace + std::chrono::nanoseconds(behind_ns);
    const auto now = host_clock::now();
    if (now >= stalled_by) return;
    // Also true once the ring is closed, so a return does not prove that the target was reached.
    // The short slice lets the loop work out the limit afresh from newer arrivals.
    if (ring_->wait_for_frames(needed, std::min(stalled_by, now + wait_slice))) return;
  }
}

std::unique_ptr<MasterClock> SdlCapture::make_master_clock(int64_t margin_cycles) {
  return std::make_unique<CaptureClock>(ring_, margin_cycles);
}

}  // namespace machine
