#pragma once
// A temporary folder for one test, removed with everything in it at the end:
// the run's own private folder, which a test cannot do without.
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "app/private_folder.h"

namespace test_support {

class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& prefix) {
    std::string error;
    folder_ = app::PrivateFolder::make(prefix, error);
    if (!folder_) {
      std::fprintf(stderr, "test: %s\n", error.c_str());
      std::abort();
    }
    path_ = folder_->path();
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::unique_ptr<app::PrivateFolder> folder_;
  std::filesystem::path path_;
};

}  // namespace test_support
