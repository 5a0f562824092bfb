#include "app/output_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace app {

namespace {
namespace fs = std::filesystem;

std::string folder_of(const std::string& path) {
  const fs::path parent = fs::path(path).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

// The mode a new file gets: 0666 less the umask.
mode_t new_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

bool write_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}
}  // namespace

bool check_output_path(const std::string& path, const char* what, std::string& error) {
  if (path.empty()) {
    error = std::string("no file name given for the ") + what;
    return false;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      error = std::string("cannot write the ") + what + " " + path + ": it is a directory";
      return false;
    }
    if (::access(path.c_str(), W_OK) != 0) {
      error = std::string("cannot write the ") + what + " " + path + ": " + std::strerror(errno);
      return false;
    }
    if (!S_ISREG(st.st_mode)) return true;   // a device or a pipe is written in place
  }
  const std::string folder = folder_of(path);
  struct stat folder_st {};
  if (::stat(folder.c_str(), &folder_st) != 0 || !S_ISDIR(folder_st.st_mode)) {
    error = std::string("cannot write the ") + what + " " + path + ": there is no folder " + folder;
    return false;
  }
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    error = std::string("cannot write the ") + what + " " + path + ": the folder " + folder +
            " is not writable (" + std::strerror(errno) + ")";
    return false;
  }
  return true;
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool write_whole_file(const std::string& path, const std::string& bytes, std::string& error) {
  auto fail = [&](const char* doing) {
    error = "cannot write " + path + ": " + doing + ": " + std::strerror(errno);
    return false;
  };
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return fail("open");
    const bool written = write_all(fd, bytes);
    const int saved = errno;
    if (::close(fd) != 0 || !written) {
      if (!written) errno = saved;
      return fail("write");
    }
    return true;
  }
  std::string temp = (fs::path(folder_of(path)) / ("." + fs::path(path).filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return fail("create a temporary file");
  const bool written = write_all(fd, bytes) && ::fsync(fd) == 0;
  const int saved = errno;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed) {
    errno = written ? errno : saved;
    ::unlink(temp.c_str());
    return fail("write");
  }
  // An existing file keeps its permissions; a new one gets the usual ones.
  ::chmod(temp.c_str(), exists ? (st.st_mode & 07777) : new_file_mode());
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int rename_errno = errno;
    ::unlink(temp.c_str());
    errno = rename_errno;
    return fail("rename");
  }
  return true;
}

}  // namespace app
