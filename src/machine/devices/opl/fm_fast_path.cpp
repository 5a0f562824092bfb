#include "machine/devices/opl/fm_fast_path.h"

#include <algorithm>

#include "machine/devices/opl/fm_core_library.h"
#include "machine/devices/opl/fm_silence.h"

namespace machine {

void FmFastPath::render_direct(opl3_chip& chip, int16_t* left, size_t n) {
  for (size_t i = 0; i < n;) {
    const size_t k = fm_silence_run(chip, left + i, n - i);
    samples_fast_forwarded_ += static_cast<int64_t>(k);
    i += k;
    if (k == 0) left[i++] = fm_core_sample(chip);
  }
}

void FmFastPath::render(opl3_chip& chip, int16_t* left, size_t n) {
  if (n == 0) return;
  if (!enabled_) {
    for (size_t i = 0; i < n; ++i) left[i] = fm_core_sample(chip);
    return;
  }
  size_t done = 0;
  if (tone_replay_) {
    // A render changes character part-way: a tone keyed on holds once its
    // attack is over, a released one falls silent. It is cut there, where it
    // was cut the last time (in one piece, which the segment cache takes
    // whole when it comes again), then every few samples: the held tone and
    // the silence go to their own fast paths.
    const bool releasing = !FmTonePeriod::may_come_to_hold(chip);
    size_t& change_at = releasing ? release_samples_ : attack_samples_;
    for (int probe = 0;; ++probe) {
      if (!releasing && tone_.render(chip, left + done, n - done)) {
        if (done > 0) change_at = done;
        return;
      }
      if (releasing && done > 0 && fm_chip_silent(chip)) {
        change_at = done;
        break;
      }
      const size_t piece = probe == 0 && change_at > 0 ? change_at : tone_probe_samples;
      if (probe == tone_probes || n - done <= piece || fm_chip_silent(chip)) break;
      render_others(chip, left + done, piece);
      done += piece;
    }
  }
  render_others(chip, left + done, n - done);
}

void FmFastPath::render_others(opl3_chip& chip, int16_t* left, size_t n) {
  const size_t body = n - 1;   // all but the last sample, which the core renders
  size_t done = 0;
  while (done < body) {
    const size_t rest = body - done;
    const size_t len = std::min(rest, FmSegmentCache::max_samples);
    // A sounding stretch long enough to key: replayed, or rendered and kept.
    if (rest >= FmSegmentCache::min_samples && !fm_chip_silent(chip) && cache_.key(chip, len)) {
      if (cache_.replay(chip, left + done)) {
        samples_replayed_ += static_cast<int64_t>(len);
      } else {
        render_direct(chip, left + done, len);
        cache_.store(chip, left + done);
      }
      done += len;
      continue;
    }
    // Silence, a short stretch, or a mode the cache does not key (which no
    // later stretch of this render leaves without a register write).
    render_direct(chip, left + done, rest);
    done = body;
  }
  left[body] = fm_core_sample(chip);
}

}  // namespace machine
