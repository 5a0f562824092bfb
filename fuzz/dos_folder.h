#pragma once
// A scratch folder standing for the program's DOS directory, one for a whole
// fuzzing run, on a memory file system where there is one (the readers' files
// are written and replaced for every input). Removed with its files at the end.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class DosFolder {
 public:
  explicit DosFolder(const char* prefix) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (tmp && *tmp ? tmp : "/tmp");
    std::string pattern = base + "/" + prefix + "_XXXXXX";
    if (!::mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
  }
  ~DosFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  DosFolder(const DosFolder&) = delete;
  DosFolder& operator=(const DosFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The folder holds exactly this one file, with these bytes.
  void hold_only(const std::string& name, const uint8_t* data, size_t size) const {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(path_, ec)) std::filesystem::remove_all(entry.path(), ec);
    std::ofstream out(path_ / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) std::abort();
  }

 private:
  std::filesystem::path path_;
};

// The bytes a DOS text stream gives the program: CR LF read as LF, the end at
// the first Ctrl-Z.
inline std::string dos_text(const uint8_t* data, size_t size) {
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    char c = static_cast<char>(data[i]);
    if (c == '\r' && i + 1 < size && data[i + 1] == '\n') c = '\n', ++i;
    if (c == 0x1A) break;
    out.push_back(c);
  }
  return out;
}
