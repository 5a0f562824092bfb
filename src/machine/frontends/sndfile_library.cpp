/*
 * Opens libsndfile on the first call and fills one table of its functions, which every later
 * successful call shares.
 */
#include "machine/frontends/sndfile_library.h"

#include <mutex>

#include "machine/core/shared_library.h"

namespace machine {

const SndfileLibrary* sndfile_library(std::string& error) {
  static std::once_flag once;
  static SndfileLibrary library;
  static bool found = false;
  static std::string why;
  std::call_once(once, [] {
    void* handle = open_shared_library("libsndfile.so.1", "libsndfile", why);
    if (!handle) return;
    SndfileLibrary& l = library;
    // The chain stops at the first missing function, so the table can be left half filled; found
    // keeps it from the caller.
    found = find_function(handle, "sf_open_fd", l.open_fd) && find_function(handle, "sf_readf_float", l.readf_float) &&
            find_function(handle, "sf_command", l.command) && find_function(handle, "sf_error", l.error) &&
            find_function(handle, "sf_strerror", l.strerror) && find_function(handle, "sf_close", l.close);
    if (!found) why = "libsndfile lacks a function the reader calls";
  });
  // A failure is kept too: later calls repeat its reason without trying again.
  if (!found) error = why;
  return found ? &library : nullptr;
}

}  // namespace machine
