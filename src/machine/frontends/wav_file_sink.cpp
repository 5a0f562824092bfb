#include "machine/frontends/wav_file_sink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xmmintrin.h>
#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace machine {

namespace {

constexpr double header_update_interval_s = 1.0;
constexpr int temporary_name_attempts = 100;
constexpr size_t bytes_per_frame = 2;

// Creates a new file beside target (same directory, so that renaming it onto
// the target is atomic), with the mode a new target would have.
int create_temporary_beside(const std::string& target, std::string& temp_path) {
  static std::atomic<unsigned> counter{0};
  const std::filesystem::path t(target);
  const std::filesystem::path dir = t.has_parent_path() ? t.parent_path() : std::filesystem::path(".");
  for (int attempt = 0; attempt < temporary_name_attempts; ++attempt) {
    const std::string name = "." + t.filename().string() + "." + std::to_string(::getpid()) + "-" +
                             std::to_string(counter++) + ".part";
    temp_path = (dir / name).string();
    const int fd = ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Writes all of the bytes at the file's offset; the count that reached the
// file, short of size (with errno set) when a write failed.
size_t write_all(int fd, const uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return done;
    if (n == 0) {
      errno = EIO;
      return done;
    }
    done += static_cast<size_t>(n);
  }
  return done;
}

// Full scale +-1 to 16 bits: scaled by 32768, clipped and rounded to the
// nearest, halves to even (NaN: silence). A float that large plus 1.5 * 2^23
// keeps no fraction, so the addition itself rounds. Eight samples at a time
// in vector lanes, each as the one-sample code does it; the rest one by one.
float pcm16_value(float in) {
  constexpr float round_shift = 12582912.0f;   // 1.5 * 2^23
  float scaled = in * 32768.0f;
  scaled = scaled == scaled ? scaled : 0.0f;
  scaled = scaled < -32768.0f ? -32768.0f : scaled;
  scaled = scaled > 32767.0f ? 32767.0f : scaled;
  return (scaled + round_shift) - round_shift;
}

// Four lanes of pcm16_value: a NaN masked to 0, the clips as max and min
// (exact for numbers), the rounding addition, a conversion that truncates.
__m128i pcm16_lanes(const float* in) {
  __m128 scaled = _mm_mul_ps(_mm_loadu_ps(in), _mm_set1_ps(32768.0f));
  scaled = _mm_and_ps(scaled, _mm_cmpord_ps(scaled, scaled));
  scaled = _mm_min_ps(_mm_max_ps(scaled, _mm_set1_ps(-32768.0f)), _mm_set1_ps(32767.0f));
  const __m128 round_shift = _mm_set1_ps(12582912.0f);
  return _mm_cvttps_epi32(_mm_sub_ps(_mm_add_ps(scaled, round_shift), round_shift));
}

void to_pcm16(const float* in, size_t n, int16_t* out) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(pcm16_lanes(in + i), pcm16_lanes(in + i + 4)));
  for (; i < n; ++i) out[i] = static_cast<int16_t>(pcm16_value(in[i]));
}

class WavFileSink : public AudioSink {
 public:
  // name is the file as the user gave it, target the file it stands for;
  // temp_path is empty when the target is written in place.
  WavFileSink(int fd, std::string name, std::string target, std::string temp_path, int rate_hz,
              uint64_t riff_size_max)
      : fd_(fd),
        name_(std::move(name)),
        target_(std::move(target)),
        temp_path_(std::move(temp_path)),
        rate_hz_(rate_hz),
        riff_size_max_(riff_size_max),
        header_interval_frames_(std::max<size_t>(1, static_cast<size_t>(header_update_interval_s * rate_hz))),
        placed_(temp_path_.empty()) {
    buffer_.resize(header_interval_frames_);
  }
  ~WavFileSink() override {
    if (!finished_) close_and_place(/*place_unwritten=*/false);
  }
  WavFileSink(const WavFileSink&) = delete;
  WavFileSink& operator=(const WavFileSink&) = delete;

  double rate_hz() const override { return rate_hz_; }
  bool live() const override { return false; }
  const std::string& error() const override { return error_; }

  // The samples gather for a second of audio, then go to the file in one
  // write, with the header brought up to date.
  void write(const float* in, size_t frames) override {
    if (fd_ < 0 || !error_.empty() || frames == 0) return;
    while (frames > 0) {
      const size_t n = std::min(frames, buffer_.size() - pending_);
      to_pcm16(in, n, buffer_.data() + pending_);
      pending_ += n;
      in += n;
      frames -= n;
      // The run is going: from the first audio on, the target is this run's
      // output, once the audio is in the file.
      if ((pending_ == buffer_.size() || !placed_) && !write_out()) return;
    }
  }

  bool finish() override {
    if (!finished_) close_and_place(/*place_unwritten=*/true);
    return error_.empty();
  }

 private:
  void fail(const std::string& reason) {
    if (error_.empty()) error_ = "cannot write the audio output file " + name_ + ": " + reason;
  }

  bool flush() {
    if (pending_ == 0 || !error_.empty()) return error_.empty();
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the samples are written as little-endian");
    const size_t bytes = pending_ * bytes_per_frame;
    const size_t done = write_all(fd_, reinterpret_cast<const uint8_t*>(buffer_.data()), bytes);
    data_bytes_ += done;
    const bool ok = done == bytes;
    if (!ok) fail(std::strerror(errno));
    pending_ = 0;
    return ok;
  }

  // What is gathered into the file, the header after it, and the file in its place.
  bool write_out() {
    if (!flush()) return false;
    update_header();
    return error_.empty() && (placed_ || place());
  }

  // The header for the whole frames in the file, written over the first
  // bytes; the file's offset stays at its end.
  void update_header() {
    const auto header = wav_header(rate_hz_, data_bytes_ - data_bytes_ % bytes_per_frame, riff_size_max_);
    size_t done = 0;
    while (done < header.size()) {
      const ssize_t n = ::pwrite(fd_, header.data() + done, header.size() - done, static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        fail(std::strerror(n < 0 ? errno : EIO));
        return;
      }
      done += static_cast<size_t>(n);
    }
  }

  bool place() {
    if (std::rename(temp_path_.c_str(), target_.c_str()) != 0) {
      fail(std::strerror(errno));
      return false;
    }
    placed_ = true;
    return true;
  }

  // Writes what is gathered, brings the header up to date and closes the
  // file, each step checked. A temporary file that never received audio is
  // renamed onto the target only when place_unwritten (finish(): a run
  // without audio still has its empty file) and no failure came first;
  // otherwise it is removed.
  void close_and_place(bool place_unwritten) {
    finished_ = true;
    if (fd_ >= 0) {
      flush();
      update_header();   // also after a failure, so that the header holds what did reach the file
      if (::close(fd_) != 0) fail(std::strerror(errno));
      fd_ = -1;
    }
    if (!placed_) {
      if (place_unwritten && error_.empty()) place();
      if (!placed_) ::unlink(temp_path_.c_str());
    }
  }

  int fd_ = -1;
  std::string name_;
  std::string target_;
  std::string temp_path_;
  int rate_hz_ = 0;
  uint64_t riff_size_max_ = wav_riff_size_max;
  size_t header_interval_frames_ = 0;
  std::vector<int16_t> buffer_;   // a second of samples
  size_t pending_ = 0;            // of them not yet written
  uint64_t data_bytes_ = 0;       // sample bytes in the file
  bool placed_ = false;           // the target is this sink's file
  bool finished_ = false;
  std::string error_;
};

}  // namespace

std::unique_ptr<AudioSink> create_wav_file_sink(const std::string& path, int rate_hz, std::string& error,
                                                uint64_t riff_size_max) {
  if (path.empty()) {
    error = "no audio output file name given";
    return nullptr;
  }
  auto refuse = [&](const std::string& why) {
    error = "cannot create the audio output file " + path + ": " + why;
    return nullptr;
  };
  if (rate_hz <= 0) return refuse("the sample rate must be positive");
  // An existing regular file (through any symbolic links) is replaced at the
  // end of the links, so the links stay; a device is written in place.
  std::string target = path;
  bool in_place = false;
  bool replaces = false;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return refuse("it is a directory");
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return refuse("a WAV file cannot be written to a pipe");
    if (S_ISREG(st.st_mode)) {
      replaces = true;
      char resolved[PATH_MAX];
      if (::realpath(path.c_str(), resolved)) target = resolved;
    } else {
      in_place = true;
    }
  }
  std::string temp_path;
  const int fd = in_place ? ::open(path.c_str(), O_WRONLY | O_CLOEXEC) : create_temporary_beside(target, temp_path);
  if (fd < 0) return refuse(std::strerror(errno));
  auto give_up = [&](int saved_errno) {
    ::close(fd);
    if (!in_place) ::unlink(temp_path.c_str());
    return refuse(std::strerror(saved_errno));
  };
  if (in_place && ::lseek(fd, 0, SEEK_SET) < 0) return give_up(errno);   // a terminal: no header updates
  if (replaces) ::fchmod(fd, st.st_mode & 07777);   // the file keeps its permissions
  // The header now, so that the file is a WAV file from the start.
  const auto header = wav_header(rate_hz, 0, riff_size_max);
  if (write_all(fd, header.data(), header.size()) != header.size()) return give_up(errno);
  return std::make_unique<WavFileSink>(fd, path, target, temp_path, rate_hz, riff_size_max);
}

}  // namespace machine
