// Audio files: the input is the file, written to a temporary file, opened as
// the machine opens a recording and read to its end.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "machine/frontends/audio_file_source.h"

namespace {

// One file for the whole run, rewritten for each input.
class ScratchFile {
 public:
  ScratchFile() {
    const char* dir = std::getenv("TMPDIR");
    path_ = std::string(dir && *dir ? dir : "/tmp") + "/feldhell_fuzz_audio_XXXXXX";
    fd_ = ::mkstemp(path_.data());
    if (fd_ < 0) std::abort();
  }
  ~ScratchFile() {
    ::close(fd_);
    ::unlink(path_.c_str());
  }
  const std::string& write(const uint8_t* data, size_t size) {
    if (::ftruncate(fd_, 0) != 0) std::abort();
    size_t done = 0;
    while (done < size) {
      const ssize_t n = ::pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
      if (n <= 0) std::abort();
      done += static_cast<size_t>(n);
    }
    return path_;
  }

 private:
  std::string path_;
  int fd_ = -1;
};

// Enough for any test, not so much that a header claiming hours of audio
// keeps one input for minutes.
constexpr size_t max_frames_read = 4'000'000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ScratchFile file;
  const std::string& path = file.write(data, size);
  std::string error;
  auto source = machine::open_audio_file(path, error);
  if (!source) {
    if (error.empty() || error.find('\n') != std::string::npos) std::abort();
    return 0;
  }
  if (source->rate_hz() <= 0 || source->live()) std::abort();
  (void)source->describe();
  std::vector<float> block(1000);
  size_t total = 0;
  for (size_t n; total < max_frames_read && (n = source->read(block.data(), block.size())) > 0;) {
    if (n > block.size()) std::abort();
    total += n;
  }
  if (total < max_frames_read) {
    if (!source->ended()) std::abort();   // a file returns 0 only at its end
    if (source->error().find('\n') != std::string::npos) std::abort();
  }
  return 0;
}
