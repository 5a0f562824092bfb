#include "machine/core/shared_library.h"

namespace machine {

void* open_shared_library(const char* soname, const char* what, std::string& error) {
  void* library = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* e = ::dlerror();
    error = std::string("cannot load ") + what + ": " + (e ? e : "not found");
  }
  return library;
}

}  // namespace machine
