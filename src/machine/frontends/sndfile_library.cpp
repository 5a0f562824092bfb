#include "machine/frontends/sndfile_library.h"

#include <dlfcn.h>

#include <mutex>

namespace machine {

namespace {
template <typename F>
bool find(void* handle, const char* name, F& f) {
  f = reinterpret_cast<F>(::dlsym(handle, name));
  return f != nullptr;
}
}  // namespace

const SndfileLibrary* sndfile_library(std::string& error) {
  static std::once_flag once;
  static SndfileLibrary library;
  static bool found = false;
  static std::string why;
  std::call_once(once, [] {
    // Kept open for the process's life.
    void* handle = ::dlopen("libsndfile.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* e = ::dlerror();
      why = std::string("cannot load libsndfile: ") + (e ? e : "not found");
      return;
    }
    SndfileLibrary& l = library;
    found = find(handle, "sf_open_fd", l.open_fd) && find(handle, "sf_readf_float", l.readf_float) &&
            find(handle, "sf_command", l.command) && find(handle, "sf_error", l.error) &&
            find(handle, "sf_strerror", l.strerror) && find(handle, "sf_close", l.close);
    if (!found) why = "libsndfile lacks a function the reader calls";
  });
  if (!found) error = why;
  return found ? &library : nullptr;
}

}  // namespace machine
