#include "machine/frontends/wav_file_sink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
constexpr size_t buffer_frames = 32768;   // samples gathered before a write to the file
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

// Full scale +-1 to 16 bits: scaled by 32768, rounded, and clipped.
int16_t to_pcm16(float sample) {
  const float scaled = sample * 32768.0f;
  if (!(scaled < 32767.0f)) return scaled >= 32767.0f ? int16_t{32767} : int16_t{0};   // NaN: silence
  if (scaled <= -32768.0f) return -32768;
  return static_cast<int16_t>(std::lrintf(scaled));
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
        header_interval_frames_(static_cast<size_t>(header_update_interval_s * rate_hz)),
        placed_(temp_path_.empty()) {
    buffer_.reserve(buffer_frames * bytes_per_frame);
  }
  ~WavFileSink() override {
    if (!finished_) close_and_place(/*place_unwritten=*/false);
  }
  WavFileSink(const WavFileSink&) = delete;
  WavFileSink& operator=(const WavFileSink&) = delete;

  double rate_hz() const override { return rate_hz_; }
  bool live() const override { return false; }
  const std::string& error() const override { return error_; }

  void write(const float* in, size_t frames) override {
    if (fd_ < 0 || !error_.empty() || frames == 0) return;
    for (size_t i = 0; i < frames; ++i) {
      const uint16_t v = static_cast<uint16_t>(to_pcm16(in[i]));
      buffer_.push_back(static_cast<uint8_t>(v & 0xFF));
      buffer_.push_back(static_cast<uint8_t>(v >> 8));
      if (buffer_.size() >= buffer_frames * bytes_per_frame && !flush()) return;
    }
    frames_since_header_ += frames;
    // The run is going: from now on the target is this run's output, once
    // the audio is in the file.
    if (!placed_ && !(flush() && place())) return;
    if (frames_since_header_ >= header_interval_frames_) {
      frames_since_header_ = 0;
      if (flush()) update_header();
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
    if (buffer_.empty() || !error_.empty()) return error_.empty();
    const size_t done = write_all(fd_, buffer_.data(), buffer_.size());
    data_bytes_ += done;
    const bool ok = done == buffer_.size();
    if (!ok) fail(std::strerror(errno));
    buffer_.clear();
    return ok;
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
  size_t frames_since_header_ = 0;
  std::vector<uint8_t> buffer_;   // samples not yet written, little-endian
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
