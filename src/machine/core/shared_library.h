#pragma once
// A system library opened at run time rather than linked, so that a run that
// never needs it does not load it (and what it brings) at start-up. Opened
// once and kept open for the process's life: what it makes outlives any caller.
#include <dlfcn.h>

#include <string>

namespace machine {

// The library by its file name (its soname), or nullptr with a one-line
// reason in error ("cannot load <what>: ...").
void* open_shared_library(const char* soname, const char* what, std::string& error);

// Sets f to the library's function `name`; false when it has none.
template <typename F>
bool find_function(void* library, const char* name, F& f) {
  f = reinterpret_cast<F>(::dlsym(library, name));
  return f != nullptr;
}

}  // namespace machine
