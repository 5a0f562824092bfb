#include "machine/frontends/wav_file_sink.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace machine {

namespace {

constexpr double header_update_interval_s = 1.0;
constexpr int temporary_name_attempts = 100;

// libsndfile's message as one line, without its "System error : " prefix or
// its trailing full stop.
std::string one_line(std::string s) {
  for (const char* prefix : {"System error : ", "Error : "}) {
    if (s.rfind(prefix, 0) == 0) s.erase(0, std::strlen(prefix));
  }
  for (char& c : s)
    if (c == '\n' || c == '\r') c = ' ';
  while (!s.empty() && (s.back() == ' ' || s.back() == '.')) s.pop_back();
  return s;
}

// Why the libsndfile call just made failed: its own reason (which holds the
// OS error for a failed system call), else the OS error it left.
std::string failure_reason(int saved_errno, SNDFILE* file) {
  if (sf_error(file) != SF_ERR_NO_ERROR || saved_errno == 0) return one_line(sf_strerror(file));
  return std::strerror(saved_errno);
}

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

class WavFileSink : public AudioSink {
 public:
  // name is the file as the user gave it, target the file it stands for;
  // temp_path is empty when the target is written in place.
  WavFileSink(SNDFILE* file, int fd, std::string name, std::string target, std::string temp_path, int rate_hz)
      : file_(file),
        fd_(fd),
        name_(std::move(name)),
        target_(std::move(target)),
        temp_path_(std::move(temp_path)),
        rate_hz_(rate_hz),
        header_interval_frames_(static_cast<sf_count_t>(header_update_interval_s * rate_hz)),
        placed_(temp_path_.empty()) {}
  ~WavFileSink() override {
    if (!finished_) close_and_place(/*place_unwritten=*/false);
  }
  WavFileSink(const WavFileSink&) = delete;
  WavFileSink& operator=(const WavFileSink&) = delete;

  double rate_hz() const override { return rate_hz_; }
  bool live() const override { return false; }
  const std::string& error() const override { return error_; }

  void write(const float* in, size_t frames) override {
    if (!file_ || !error_.empty() || frames == 0) return;
    errno = 0;
    const sf_count_t wanted = static_cast<sf_count_t>(frames);
    if (sf_writef_float(file_, in, wanted) != wanted) {
      fail(failure_reason(errno, file_));
      return;
    }
    // The run is going: from now on the target is this run's output.
    if (!placed_ && !place()) return;
    frames_since_header_ += wanted;
    if (frames_since_header_ >= header_interval_frames_) {
      frames_since_header_ = 0;
      update_header();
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

  void update_header() {
    errno = 0;
    sf_command(file_, SFC_UPDATE_HEADER_NOW, nullptr, 0);
    if (sf_error(file_) != SF_ERR_NO_ERROR) fail(failure_reason(errno, file_));
  }

  bool place() {
    if (std::rename(temp_path_.c_str(), target_.c_str()) != 0) {
      fail(std::strerror(errno));
      return false;
    }
    placed_ = true;
    return true;
  }

  // Brings the header up to date and closes the file, each step checked (sf_close
  // would not report a failed final header). A
  // temporary file that never received audio is renamed onto the target only
  // when place_unwritten (finish(): a run without audio still has its empty
  // file) and no failure came first; otherwise it is removed.
  void close_and_place(bool place_unwritten) {
    finished_ = true;
    if (file_) {
      update_header();   // also after a failure, so that the header holds what did reach the file
      if (const int code = sf_close(file_); code != 0) fail(one_line(sf_error_number(code)));
      file_ = nullptr;
    }
    if (fd_ >= 0) {
      if (::close(fd_) != 0) fail(std::strerror(errno));
      fd_ = -1;
    }
    if (!placed_) {
      if (place_unwritten && error_.empty()) place();
      if (!placed_) ::unlink(temp_path_.c_str());
    }
  }

  SNDFILE* file_ = nullptr;
  int fd_ = -1;
  std::string name_;
  std::string target_;
  std::string temp_path_;
  int rate_hz_ = 0;
  sf_count_t header_interval_frames_ = 0;
  sf_count_t frames_since_header_ = 0;
  bool placed_ = false;     // the target is this sink's file
  bool finished_ = false;
  std::string error_;
};

}  // namespace

std::unique_ptr<AudioSink> create_wav_file_sink(const std::string& path, int rate_hz, std::string& error) {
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
  if (replaces) ::fchmod(fd, st.st_mode & 07777);   // the file keeps its permissions

  SF_INFO info{};
  info.samplerate = rate_hz;
  info.channels = 1;
  info.format = SF_FORMAT_RF64 | SF_FORMAT_PCM_16;
  errno = 0;
  SNDFILE* file = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
  if (!file) {
    const std::string why = failure_reason(errno, nullptr);
    ::close(fd);
    if (!in_place) ::unlink(temp_path.c_str());
    return refuse(why);
  }
  // A RIFF WAVE header while the file stays below 4 GiB, written now so that
  // the file is a WAV file from the start.
  sf_command(file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
  errno = 0;
  sf_command(file, SFC_UPDATE_HEADER_NOW, nullptr, 0);
  if (sf_error(file) != SF_ERR_NO_ERROR) {
    const std::string why = failure_reason(errno, file);
    sf_close(file);
    ::close(fd);
    if (!in_place) ::unlink(temp_path.c_str());
    return refuse(why);
  }
  // Samples beyond full scale are clipped, not wrapped.
  sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  return std::make_unique<WavFileSink>(file, fd, path, target, temp_path, rate_hz);
}

}  // namespace machine
