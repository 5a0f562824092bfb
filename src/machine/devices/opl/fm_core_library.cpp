/*
 * Opens the synthesis library at run time and resolves the functions the chip calls into one table
 * that later calls share.
 */
#include "machine/devices/opl/fm_core_library.h"

#include <stdexcept>
#include <string>

#include "machine/core/shared_library.h"

#ifndef FELDHELL_ADPLUG_SONAME
// A build may name another library; its structures must still match fm_core.h.
#define FELDHELL_ADPLUG_SONAME "libadplug-2.3.3.so.0"
#endif

namespace machine {

namespace {
FmCoreLibrary open_fm_core_library() {
  std::string error;
  void* handle = open_shared_library(FELDHELL_ADPLUG_SONAME, "the FM synthesis library", error);
  if (!handle) throw std::runtime_error(error);
  FmCoreLibrary l{};
  if (!find_function(handle, "OPL3_Reset", l.reset) || !find_function(handle, "OPL3_WriteReg", l.write_reg) ||
      !find_function(handle, "OPL3_Generate", l.generate))
    throw std::runtime_error("the FM synthesis library lacks a function the chip calls");
  return l;
}
}  // namespace

const FmCoreLibrary& fm_core_library() {
  // Initialised once, even if threads race here; when opening throws, the next call tries again.
  static const FmCoreLibrary library = open_fm_core_library();
  return library;
}

}  // namespace machine
