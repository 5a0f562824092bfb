#pragma once
// A folder of the run's own under the system's temporary folder, made empty
// and removed with everything in it at the end.
#include <memory>
#include <string>

namespace app {

class PrivateFolder {
 public:
  // nullptr with the OS error's text in error when no folder can be made.
  static std::unique_ptr<PrivateFolder> make(const std::string& prefix, std::string& error);
  ~PrivateFolder();
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  explicit PrivateFolder(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

}  // namespace app
