/*
 * Tests whether an output path can be written and, separately, writes bytes there through the
 * machine layer. The check creates and opens nothing: it asks the file system about the path, then
 * about its folder, and stops at the first obstacle. Both functions set error only when they
 * return false.
 */
#include "app/output_files.h"

#include "machine/frontends/whole_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace app {

namespace {
namespace fs = std::filesystem;

std::string folder_of(const std::string& path) {
  const fs::path parent = fs::path(path).parent_path();
  // A bare name such as "tape.png" has an empty parent, which stands for the current folder.
  return parent.empty() ? std::string(".") : parent.string();
}

}  // namespace

bool check_output_path(const std::string& path, const char* what, std::string& error) {
  if (path.empty()) {
    error = std::string("no file name given for the ") + what;
    return false;
  }
  struct stat st {};
  // stat follows links, so a link is judged by its target. When it fails, as for a file not made
  // yet, the folder checks decide.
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
  // Making an entry in a folder takes both write and search permission, so a writable file in a
  // read-only folder is refused too.
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    error = std::string("cannot write the ") + what + " " + path + ": the folder " + folder +
            " is not writable (" + std::strerror(errno) + ")";
    return false;
  }
  return true;
}

bool write_whole_file(const std::string& path, const std::string& bytes, std::string& error) {
  std::string why;
  if (machine::write_whole_file(path, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), why)) return true;
  error = "cannot write " + path + ": " + why;
  return false;
}

}  // namespace app
