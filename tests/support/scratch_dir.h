#pragma once
// A temporary folder that stands for the program's DOS directory in an
// in-process test, removed with everything in it at the end. With a station
// file, start-up reads its callsign and never stops to ask for one; no test
// reads or writes the build folder.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "machine/pc.h"
#include "scratch_folder.h"

namespace test_support {

class ScratchDir {
 public:
  static constexpr const char* station_text = "G4TST\r\nNONE\r\n";
  enum class Station { none, set };   // set: CALLSIGN.TXT of a station whose callsign is set

  explicit ScratchDir(const std::string& prefix, Station station = Station::none)
      : folder_(prefix), path(folder_.path()) {
    if (station == Station::set) write("CALLSIGN.TXT", station_text);
  }
  ~ScratchDir() {
    // A test may have made the folder read-only.
    std::error_code ec;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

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

  // A board configuration whose DOS directory is this folder.
  machine::PcConfig config(machine::PcConfig base = {}) const {
    base.dos_directory = path.string();
    return base;
  }

 private:
  ScratchFolder folder_;

 public:
  const std::filesystem::path path;
};

}  // namespace test_support
