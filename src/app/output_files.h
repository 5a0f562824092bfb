#pragma once
// The files a run writes for the user: checked before the run starts, never
// the same file as an input, and written whole or not at all.
#include <string>

namespace app {

// Can the run write `path` (the output called `what` in messages)? It must
// be named, not be a directory, and its folder must let a new file be made
// beside it; an existing file must be writable. False with a one-line reason.
bool check_output_path(const std::string& path, const char* what, std::string& error);

// Whether both names reach the same existing file (same device and inode,
// also through links).
bool same_file(const std::string& a, const std::string& b);

// Writes the bytes to a temporary file beside the target and renames it over
// the target when every write and the close succeeded; a target that is not a
// regular file (a terminal, /dev/null, a pipe) is written directly, checked.
// False with a one-line reason, the target untouched.
bool write_whole_file(const std::string& path, const std::string& bytes, std::string& error);

}  // namespace app
