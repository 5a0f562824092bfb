#pragma once
// The files a run writes for the user: each checked before the run starts
// (with the run's other files in run_files.h), and written whole or not at all.
#include <string>

namespace app {

// Can the run write `path` (the output called `what` in messages)? It must
// be named, not be a directory, and its folder must let a new file be made
// beside it; an existing file must be writable. False with a one-line reason.
bool check_output_path(const std::string& path, const char* what, std::string& error);

// Writes the file whole (machine::write_whole_file). False with a one-line
// reason, the target untouched.
bool write_whole_file(const std::string& path, const std::string& bytes, std::string& error);

}  // namespace app
