/*
 * Opens the resampling library on the first call and hands out one process-wide table of its
 * functions. The outcome, good or bad, stays in statics, so later callers get the same pointer or
 * the same reason without a second attempt.
 */
#include "machine/devices/soundblaster/soxr_library.h"

#include <mutex>

#include "machine/core/shared_library.h"

#ifndef FELDHELL_SOXR_SONAME
#define FELDHELL_SOXR_SONAME "libsoxr.so.0"
#endif

namespace machine {

const SoxrLibrary* soxr_library(std::string& error) {
  static std::once_flag once;
  static SoxrLibrary library;
  static bool found = false;
  static std::string why;
  std::call_once(once, [] {
    void* handle = open_shared_library(FELDHELL_SOXR_SONAME, "libsoxr", why);
    if (!handle) return;
    SoxrLibrary& l = library;
    // The chain stops at the first missing name, so a partly filled table is never returned.
    found = find_function(handle, "soxr_create", l.create) && find_function(handle, "soxr_process", l.process) &&
            find_function(handle, "soxr_delete", l.destroy) && find_function(handle, "soxr_io_spec", l.io_spec) &&
            find_function(handle, "soxr_quality_spec", l.quality_spec) &&
            find_function(handle, "soxr_runtime_spec", l.runtime_spec);
    if (!found) why = "libsoxr lacks a function the resampler calls";
  });
  if (!found) error = why;
  return found ? &library : nullptr;
}

}  // namespace machine
