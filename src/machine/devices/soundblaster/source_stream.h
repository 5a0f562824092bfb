#pragma once
// The card's input audio at the working rate: reads an AudioSource in
// blocks, converts its rate to the working rate when they differ (by one
// decimating low-pass when the source's rate is a whole multiple of it,
// otherwise by a general resampler), passes the
// samples through a stage (the microphone AGC) and holds them, each with its
// absolute index (where machine time falls among them is the source clock's
// business).
// A file is read as far as it is asked for, and drained at its end, after
// which silence follows. A live device's audio is queued as it arrives and
// plays a little behind it. Samples well behind the read point are dropped.
//
// Non-finite samples (a float recording can hold NaN and infinities) become
// silence as they come from the source, before the resampler and the stage,
// where they would spread or stick; they are counted.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "machine/core/audio_io.h"
#include "machine/devices/soundblaster/sample_stage.h"
#include "machine/dsp/decimator.h"

struct soxr;

namespace machine {

struct SoxrLibrary;

class SourceStream {
 public:
  // window_samples: how many samples a value is made from; that many before
  // index 0, and before a live source's first audio, read silence.
  SourceStream(std::unique_ptr<AudioSource> source, int working_rate_hz, int window_samples, SampleStage& stage);
  ~SourceStream();
  SourceStream(const SourceStream&) = delete;
  SourceStream& operator=(const SourceStream&) = delete;

  int working_rate_hz() const { return rate_hz_; }
  bool has_source() const { return source_ != nullptr; }
  bool live() const { return live_; }

  // Makes the samples up to last_index at hand, keeping those from
  // keep_from_index on (which never decreases); false when a live source
  // has nothing for them yet. A live source is read at every call, so that
  // its audio is queued as it arrives.
  bool make_up_to(int64_t last_index, int64_t keep_from_index) {
    if (!read_every_call_ && end_index() > last_index) return true;
    return make_more(last_index, keep_from_index);
  }

  // The samples held: indexes from start_index() to before end_index().
  int64_t start_index() const { return start_index_; }
  int64_t end_index() const { return start_index_ + static_cast<int64_t>(samples_.size()); }
  const float* samples_from(int64_t index) const { return samples_.data() + (index - start_index_); }

  // A finite source (and the resampler) have given everything.
  bool drained() const { return drained_; }
  // Once drained: the index past the source's last sample.
  int64_t data_end_index() const { return data_end_index_; }

  // Source samples that were NaN or infinite and were taken as silence.
  uint64_t non_finite_samples() const { return non_finite_samples_; }
  // Why the source failed (a decoding error part-way), or empty.
  const std::string& source_error() const {
    static const std::string none;
    if (!resampler_error_.empty()) return resampler_error_;
    return source_ ? source_->error() : none;
  }

 private:
  struct SoxrDeleter {
    const SoxrLibrary* library;   // set with the resampler it deletes
    void operator()(soxr* resampler) const;
  };

  bool make_more(int64_t last_index, int64_t keep_from_index);
  bool produce(int64_t want_index);
  bool pull_live(int64_t want_index);
  size_t read_source();
  void take(size_t frames);
  void append(const float* samples, size_t n);
  void compact(int64_t keep_from_index);

  static constexpr size_t read_block_frames = 1024;
  // Asked of Kaiser's estimate of the decimator's length, which reaches 80 dB with it.
  static constexpr double decimator_stop_db = 86.0;
  static constexpr size_t silence_block_samples = 256;
  static constexpr int64_t compact_after_samples = 1 << 14;

  std::unique_ptr<AudioSource> source_;
  SampleStage& stage_;
  int rate_hz_ = 0;
  int window_samples_ = 0;
  bool live_ = false;   // a capture device (asked once: the answer does not change)
  bool finite_only_ = false;   // integer samples: none to silence
  // Only when the source's rate is not the working rate: the one or the other.
  std::unique_ptr<Decimator> decimator_;
  std::unique_ptr<soxr, SoxrDeleter> resampler_;
  const SoxrLibrary* soxr_ = nullptr;   // the resampler's library, opened for it
  std::string resampler_error_;         // why there is none where one is needed
  bool readable_ = false;         // the source has a rate and can be read
  bool read_every_call_ = false;  // a readable live source
  int64_t keep_behind_samples_ = 0;   // kept before the read point
  // A live source's audio plays this far behind its arrival, and no more
  // than live_max_lead_samples_ is kept queued ahead of the present time.
  int64_t live_latency_samples_ = 0;
  int64_t live_max_lead_samples_ = 0;

  std::vector<float> in_block_;    // source frames
  std::vector<float> out_block_;   // the resampler's output, or silence
  std::vector<float> decimated_;   // the decimator's output
  // Grown by what the stage then writes in full: not zeroed first.
  template <class T>
  struct UnzeroedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
      using other = UnzeroedAllocator<U>;
    };
    UnzeroedAllocator() = default;
    template <class U>
    UnzeroedAllocator(const UnzeroedAllocator<U>&) {}
    template <class U>
    void construct(U* p) noexcept {
      ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
      ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
  };
  std::vector<float, UnzeroedAllocator<float>> samples_;   // working-rate samples, after the stage
  int64_t start_index_ = 0;        // absolute index of samples_[0]
  bool drained_ = false;
  int64_t data_end_index_ = 0;
  uint64_t non_finite_samples_ = 0;
};

}  // namespace machine
