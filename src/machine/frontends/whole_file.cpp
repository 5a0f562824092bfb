#include "machine/frontends/whole_file.h"

#include <fcntl.h>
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

constexpr int temporary_name_attempts = 100;

bool write_all(int fd, const uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Writes the bytes to a new file beside target (same directory, so that the
// rename is atomic) and renames it onto the target once every write, the
// flush to disk and the close have succeeded. False with the OS error in
// error, the target untouched and the temporary file removed.
bool replace_file(const std::string& target, const struct stat* existing, const uint8_t* data, size_t size,
                  std::string& error) {
  static std::atomic<unsigned> counter{0};
  const std::filesystem::path t(target);
  const std::filesystem::path dir = t.has_parent_path() ? t.parent_path() : std::filesystem::path(".");
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < temporary_name_attempts && fd < 0; ++attempt) {
    temp = (dir / ("." + t.filename().string() + "." + std::to_string(::getpid()) + "-" +
                   std::to_string(counter++) + ".part"))
               .string();
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  if (existing) ::fchmod(fd, existing->st_mode & 07777);   // the file keeps its permissions
  bool ok = write_all(fd, data, size) && ::fsync(fd) == 0;
  int saved = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    error = std::strerror(saved);
  }
  return ok;
}

// A device or a pipe is written in place, every write and the close checked.
bool write_in_place(const std::string& path, const uint8_t* data, size_t size, std::string& error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  bool ok = write_all(fd, data, size);
  int saved = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (!ok) error = std::strerror(saved);
  return ok;
}

}  // namespace

bool write_whole_file(const std::string& path, const uint8_t* data, size_t size, std::string& why) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      why = "it is a directory";
      return false;
    }
    if (!S_ISREG(st.st_mode)) return write_in_place(path, data, size, why);
    // Through symbolic links to the file itself, so that the links stay.
    char resolved[PATH_MAX];
    const std::string target = ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
    return replace_file(target, &st, data, size, why);
  }
  return replace_file(path, nullptr, data, size, why);
}

}  // namespace machine
