#pragma once
// Running the feldhell executable from a test: a temporary working folder with
// a station file (so that start-up never stops to ask for a callsign), the
// command line quoted for the shell, and what the run left behind.
#include <stdlib.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "scratch_dir.h"

namespace binary_run {

namespace fs = std::filesystem;

inline std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_text(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

// FNV-1a of a file's bytes, as 16 hex digits ("missing" when there is no file):
// enough to tell whether an output changed.
inline std::string content_hash(const std::string& bytes) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}
inline std::string file_hash(const fs::path& p) {
  if (!fs::exists(p)) return "missing";
  return content_hash(read_text(p));
}

inline std::string shell_quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

struct Outcome {
  int status = -1;
  std::string out, err, report;
  // The raw value of a top-level field of the report ("" when missing).
  std::string field(const std::string& name) const {
    const std::string key = "\"" + name + "\": ";
    const size_t at = report.find(key);
    if (at == std::string::npos) return "";
    const size_t from = at + key.size();
    return report.substr(from, report.find_first_of(",\n}", from) - from);
  }
  double number(const std::string& name) const {
    const std::string v = field(name);
    return v.empty() ? std::nan("") : std::stod(v);
  }
};

// A temporary working folder with a station file, removed at the end.
struct WorkDir : test_support::ScratchDir {
  explicit WorkDir(const char* prefix) : ScratchDir(prefix, Station::set) {}
};

// Runs the binary in dir with no standard input; env_prefix goes before it on
// the command line (e.g. "env -u DISPLAY"). The report is asked for as
// report.json unless with_report is false.
inline Outcome run(const fs::path& dir, const std::string& env_prefix, const std::vector<std::string>& args,
                   bool with_report = true) {
  // Appended piece by piece: GCC 12 at -O3 takes "literal" + string for an
  // overlapping copy (-Wrestrict) where it inlines this.
  std::string cmd = "cd ";
  cmd += shell_quote(dir.string());
  cmd += " && ";
  cmd += env_prefix;
  cmd += ' ';
  cmd += shell_quote(FELDHELL_BINARY);
  for (const std::string& a : args) {
    cmd += ' ';
    cmd += shell_quote(a);
  }
  if (with_report) cmd += " --report report.json";
  cmd += " >stdout.txt 2>stderr.txt </dev/null";
  fs::remove(dir / "report.json");
  const int raw = std::system(cmd.c_str());
  Outcome o;
  o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  o.out = read_text(dir / "stdout.txt");
  o.err = read_text(dir / "stderr.txt");
  o.report = read_text(dir / "report.json");
  return o;
}

}  // namespace binary_run
