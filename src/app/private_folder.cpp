/*
 * Makes a uniquely named temporary folder and ties its life to an object: destroying the object
 * deletes the folder with its contents.
 */
#include "app/private_folder.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace app {

std::unique_ptr<PrivateFolder> PrivateFolder::make(const std::string& prefix, std::string& error) {
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) {
    error = "no temporary folder: " + ec.message();
    return nullptr;
  }
  std::string pattern = (base / (prefix + "-XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  // mkdtemp replaces the X's in place, so it needs a writable, terminated buffer.
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) {
    error = "cannot make a folder in " + base.string() + ": " + std::strerror(errno);
    return nullptr;
  }
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<PrivateFolder>(new PrivateFolder(name.data()));
}

PrivateFolder::~PrivateFolder() {
  // With ec, file system errors do not throw out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);   // nothing to be done if it fails
}

}  // namespace app
