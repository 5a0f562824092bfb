/*
 * Finds a shared object by name, opens it once and looks up a symbol in it. Candidate paths are
 * built from the environment and the running binary's folder, and the first that opens wins.
 * Handles stay in a map shared by all callers under one mutex, so later calls go straight to the
 * symbol.
 */
#include "machine/frontends/host_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

#ifndef FELDHELL_MODULE_DIR
#define FELDHELL_MODULE_DIR "../lib/feldhell"
#endif

namespace machine {

namespace {

// Where the running binary lies.
std::filesystem::path binary_folder() {
  std::error_code ec;
  // The link gives the binary's path whatever the working folder; if it cannot be read, only the
  // environment's folder is searched.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : self.parent_path();
}

std::vector<std::filesystem::path> places_for(const std::string& file) {
  std::vector<std::filesystem::path> places;
  if (const char* dir = std::getenv("FELDHELL_MODULE_PATH"); dir && *dir) places.push_back(std::filesystem::path(dir) / file);
  const std::filesystem::path here = binary_folder();
  if (!here.empty()) {
    places.push_back(here / file);
    places.push_back((here / FELDHELL_MODULE_DIR / file).lexically_normal());
  }
  return places;
}

}  // namespace

void* host_module_entry(const std::string& name, const char* symbol, std::string& error) {
  static std::mutex mutex;
  static std::map<std::string, void*> opened;
  std::lock_guard<std::mutex> lock(mutex);
  // A failed load leaves this entry null, so the next call searches again.
  void*& handle = opened[name];
  if (!handle) {
    const std::string file = name + ".so";
    std::string why = "not found";
    for (const std::filesystem::path& place : places_for(file)) {
      // A missing file is passed over without touching why, which keeps the loader's reason from a
      // file that was there but would not open.
      if (::access(place.c_str(), F_OK) != 0) continue;
      // Kept open for the process's life: the objects it makes outlive any caller.
      handle = ::dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (handle) break;
      const char* e = ::dlerror();
      why = e ? e : "cannot be opened";
    }
    if (!handle) {
      error = "cannot load the module " + file + ": " + why;
      return nullptr;
    }
  }
  void* entry = ::dlsym(handle, symbol);
  if (!entry) error = "the module " + name + ".so has no entry point " + symbol;
  return entry;
}

}  // namespace machine
