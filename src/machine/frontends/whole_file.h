#pragma once
// A file the user keeps, written whole or not at all: the bytes go to a new
// file beside the target (same folder, so the rename is atomic), which is
// flushed to disk, closed and renamed onto the target once every step has
// succeeded. An existing file keeps its permissions, and a symbolic link to
// it stays a link. A target that is not a regular file (a terminal,
// /dev/null, a pipe) is written in place, every write and the close checked.
#include <cstddef>
#include <cstdint>
#include <string>

namespace machine {

// False with the OS error's text in why; the target then is as it was.
bool write_whole_file(const std::string& path, const uint8_t* data, size_t size, std::string& why);

}  // namespace machine
