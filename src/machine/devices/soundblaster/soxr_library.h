#pragma once
// libsoxr, opened when a resampler is first needed (a source or a sink whose
// rate the card's path cannot take as it is): a run at the usual rates loads
// neither it nor the OpenMP run time it brings.
#include <soxr.h>

#include <string>

namespace machine {

// The library's functions that the card's input and output call.
struct SoxrLibrary {
  decltype(&::soxr_create) create;
  decltype(&::soxr_process) process;
  decltype(&::soxr_delete) destroy;
  decltype(&::soxr_io_spec) io_spec;
  decltype(&::soxr_quality_spec) quality_spec;
  decltype(&::soxr_runtime_spec) runtime_spec;
};

// nullptr with a one-line reason in error when the library cannot be opened.
const SoxrLibrary* soxr_library(std::string& error);

}  // namespace machine
