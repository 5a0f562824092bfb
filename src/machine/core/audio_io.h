#pragma once
// Host audio at the machine's edge: where the radio's audio comes from and
// where the card's output goes. Mono float samples, full scale +-1.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace machine {

class AudioSource {
 public:
  virtual ~AudioSource() = default;
  virtual double rate_hz() const = 0;
  // Up to max_frames samples. A file returns 0 only at its end; a live
  // device returns what has been captured so far (possibly 0).
  virtual size_t read(float* out, size_t max_frames) = 0;
  virtual bool ended() const = 0;   // a file that has been read to its end
  virtual bool live() const = 0;    // a capture device: its clock paces realtime runs
  // For live sources: frames captured since the device opened.
  virtual int64_t frames_captured() const { return 0; }
  // True when no sample can be NaN or infinite (integer PCM): the reader of
  // the source need not look for them.
  virtual bool finite_only() const { return false; }
  // A file's length in frames, when it is known (not for a live device or a pipe).
  virtual std::optional<int64_t> length_frames() const { return std::nullopt; }
  virtual std::string describe() const = 0;
  // Why the source stopped before its end (a file that cannot be decoded
  // part-way through), in one line naming it; empty while all is well.
  // ended() is unchanged by it.
  virtual const std::string& error() const {
    static const std::string none;
    return none;
  }
};

class AudioSink {
 public:
  virtual ~AudioSink() = default;
  virtual double rate_hz() const = 0;
  virtual void write(const float* in, size_t frames) = 0;
  // Flushes and closes at the end of the run; false when the output is not
  // whole (error() says why).
  virtual bool finish() { return error().empty(); }
  virtual bool live() const = 0;
  // The first failure (a write, a header update, a close), in one line naming
  // the output and the OS error; empty while all is well. Writes after a
  // failure are dropped.
  virtual const std::string& error() const {
    static const std::string none;
    return none;
  }
};

}  // namespace machine
