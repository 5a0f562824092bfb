#pragma once
// Audio output to a live playback device (SDL2), opened at the device's own
// rate (the output path resamples to it), float mono through SDL's queue.
//
// Keeping in step with machine time: realtime pacing delivers audio as machine
// time passes, and the device plays it at its own clock. The queue is kept
// between low and high bounds around a target: when a write would push it
// above the high bound, the newest frames beyond the target are dropped; when
// it has run below the low bound, silence is queued to bring it back to the
// target. Inside the bounds nothing is changed, so the delay never grows. The
// first write keeps at most the target's worth of its newest frames. finish()
// lets the queue play out before the device is closed.
#include <cstdint>
#include <memory>
#include <string>

#include "machine/core/audio_io.h"

namespace machine {

// The target is what a key press waits for its tone beyond the device's own
// buffer: a few pacing batches (10 ms each) of headroom. The low bound is a
// queue about to run dry: before a write the queue swings below the target by
// up to a batch of pacing, a device period and a piece of the resampler's
// output, so the bound lies below those swings (docs/DECISIONS.md).
struct LiveQueueBounds {
  double low_s = 0.005;
  double target_s = 0.040;
  double high_s = 0.150;
};

class LiveAudioSink : public AudioSink {
 public:
  virtual int64_t frames_dropped() const = 0;
  virtual int64_t frames_inserted() const = 0;
  virtual std::string describe() const = 0;
};

// device "" or "default": the default playback device. nullptr and a one-line
// reason in error when it cannot be opened (or the SDL module cannot be loaded).
std::unique_ptr<LiveAudioSink> open_sdl_playback(const std::string& device, std::string& error,
                                                 LiveQueueBounds bounds = {});
// The same, in the SDL module, which open_sdl_playback calls.
std::unique_ptr<LiveAudioSink> open_sdl_playback_here(const std::string& device, std::string& error,
                                                      LiveQueueBounds bounds);

}  // namespace machine
