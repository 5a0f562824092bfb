#pragma once
// A temporary folder that stands for the program's DOS directory in an
// in-process test, removed with everything in it at the end. With a station
// file, start-up reads its callsign and never stops to ask for one; no test
// reads or writes the build folder.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "machine/core/machine.h"

struct ScratchDir {
  static constexpr const char* station_text = "G4TST\r\nNONE\r\n";

  explicit ScratchDir(const char* prefix = "feldhell_scratch") {
    std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(prefix) + "_XXXXXX")).string();
    if (mkdtemp(tmpl.data()) != nullptr) path = tmpl;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // A folder with the station file of a station whose callsign is set.
  static ScratchDir with_station(const char* prefix = "feldhell_scratch") {
    ScratchDir dir(prefix);
    dir.write("CALLSIGN.TXT", station_text);
    return dir;
  }
  ScratchDir(ScratchDir&& other) noexcept : path(std::move(other.path)) { other.path.clear(); }

  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream out(path / name, std::ios::binary);
    out << bytes;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(path / name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool has(const std::string& name) const { return std::filesystem::exists(path / name); }

  // A machine configuration whose DOS directory is this folder.
  machine::MachineConfig config(machine::MachineConfig base = {}) const {
    base.dos_directory = path.string();
    return base;
  }

  std::filesystem::path path;
};
