/*
 * Copies out the next samples, bounded by request, piece size and remainder; at the end it returns
 * 0.
 */
#include "machine/core/memory_audio.h"

#include <algorithm>

namespace machine {

size_t MemoryAudioSource::read(float* out, size_t max_frames) {
  const size_t n = std::min({max_frames, delivery_.piece_frames, samples_.size() - position_});
  std::copy_n(samples_.data() + position_, n, out);
  position_ += n;
  return n;
}

}  // namespace machine
