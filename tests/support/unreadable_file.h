#pragma once
// A file that is there but that this process cannot read: a file of mode
// 000, or, where that is read anyway (a test run as root), a link to a file
// of the system that nobody reads. For the checks that such a file is never
// replaced.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace test_support {

class UnreadableFile {
 public:
  UnreadableFile(const std::filesystem::path& path, const std::string& text) : path_(path), text_(text) {
    namespace fs = std::filesystem;
    {
      std::ofstream out(path, std::ios::binary);
      out << text;
    }
    fs::permissions(path, fs::perms::none);
    if (!readable()) return;
    // Root reads a mode-000 file: a write-only file of the kernel's settings it may not read.
    fs::remove(path);
    for (const char* target : {"/proc/sys/vm/compact_memory", "/proc/sys/net/ipv4/route/flush"}) {
      std::error_code ec;
      if (!fs::is_regular_file(target, ec)) continue;
      fs::create_symlink(target, path, ec);
      if (!ec && !readable()) {
        link_target_ = target;
        return;
      }
      fs::remove(path, ec);
    }
  }
  ~UnreadableFile() {
    std::error_code ec;
    if (link_target_.empty()) std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
  }
  UnreadableFile(const UnreadableFile&) = delete;
  UnreadableFile& operator=(const UnreadableFile&) = delete;

  // Was such a file made?
  bool made() const { return std::filesystem::exists(std::filesystem::symlink_status(path_)) && !readable(); }
  // Is it the same file, with the same text, as when it was made?
  bool unchanged() const {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!link_target_.empty())
      return fs::is_symlink(path_, ec) && fs::read_symlink(path_, ec) == link_target_;
    if (fs::is_symlink(path_, ec) || !fs::is_regular_file(path_, ec)) return false;
    if ((fs::status(path_, ec).permissions() & fs::perms::mask) != fs::perms::none) return false;
    fs::permissions(path_, fs::perms::owner_read, ec);
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    fs::permissions(path_, fs::perms::none, ec);
    return s.str() == text_;
  }

 private:
  bool readable() const { return ::access(path_.c_str(), R_OK) == 0 && std::ifstream(path_).good(); }

  std::filesystem::path path_;
  std::string text_;
  std::filesystem::path link_target_;
};

}  // namespace test_support
