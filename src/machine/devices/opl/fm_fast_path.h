#pragma once
// Rendering the FM core's output faster than sample by sample, to the same
// samples and the same core state.
//
// FmFastPath::render decides, stretch by stretch, between
//   - the replay of a steady tone from the states it went through before
//     (fm_tone_period.h): from the moment a tone holds, and each time the
//     same tone is keyed again once its attack is over;
//   - the silence fast-forward (fm_silence.h), while every operator is keyed
//     off and at rest;
//   - the replay of a stretch the core has rendered before from a state that
//     matters equally (fm_segment_cache.h);
//   - the core itself.
// The last sample of every render goes through the core, which sets the few
// per-operator fields the others leave as they were (the core overwrites
// them before it reads them), so after each render the chip is exactly as
// running the core sample by sample would have left it.
//
// Why it can be trusted: the fast paths read and write the synthesis
// library's own structures field by field, mirroring its sample generator, so
// they hold only for the library version they were written against. Two things
// guard that tie: fm_core.h asserts the structures' size and every offset the
// fast paths touch, so a packaged library whose layout moved stops the build;
// and the differential tests render the same register schedules through the
// core and through the fast paths and require the same samples and the same
// chip state, so a change of behaviour at an unchanged layout fails the tests.
#include <cstddef>
#include <cstdint>

#include "machine/devices/opl/fm_core.h"
#include "machine/devices/opl/fm_segment_cache.h"
#include "machine/devices/opl/fm_tone_period.h"

namespace machine {

class FmFastPath {
 public:
  // Renders the next n samples of the chip's first (left) output into left[0..n).
  void render(opl3_chip& chip, int16_t* left, size_t n);

  // On by default; off, every sample goes through the core.
  void set_enabled(bool on) {
    enabled_ = on;
    tone_.forget();
  }
  // A register of the chip was written: a held tone is interrupted.
  void registers_written() { tone_.interrupt(); }
  bool enabled() const { return enabled_; }
  // The replay of a held tone alone (on by default; off, a held tone goes
  // to the other fast paths, as it did before it was kept).
  void set_tone_replay(bool on) {
    tone_replay_ = on;
    tone_.forget();
  }

  // The samples rendered by the silence fast-forward, and by replay.
  int64_t samples_fast_forwarded() const { return samples_fast_forwarded_; }
  int64_t samples_replayed() const { return samples_replayed_ + tone_.samples_replayed(); }

 private:
  // n samples through the silence fast-forward where it can stand in for the
  // core, through the core elsewhere.
  void render_direct(opl3_chip& chip, int16_t* left, size_t n);
  // n samples by the fast paths other than the held tone's.
  void render_others(opl3_chip& chip, int16_t* left, size_t n);

  // A sounding render is looked at again this often (a stretch the segment
  // cache takes and the core's last sample), a few times.
  static constexpr size_t tone_probe_samples = FmSegmentCache::min_samples + 1;
  static constexpr int tone_probes = 8;

  FmSegmentCache cache_;
  FmTonePeriod tone_;
  bool enabled_ = true;
  bool tone_replay_ = true;
  size_t attack_samples_ = 0;    // how far into its render the last held tone was picked up
  size_t release_samples_ = 0;   // how far into its render the last release fell silent
  int64_t samples_fast_forwarded_ = 0;
  int64_t samples_replayed_ = 0;
};

}  // namespace machine
