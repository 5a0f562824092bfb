// The station file: the input is CALLSIGN.TXT in the program's folder, read
// by getcs on a board; what it gave is then written back by savecs and read
// again, which must give the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/settings.h"
#include "dos_folder.h"
#include "machine/pc.h"
#include "shell/program.h"
#include "shell/station.h"

namespace {

struct Station {
  std::string callsign, txmech;
  int16_t comp = -1;
  bool operator==(const Station&) const = default;
};

// The settings as C strings, checked to be terminated within their arrays.
Station settings() {
  if (std::memchr(callsign, 0, sizeof callsign) == nullptr || std::memchr(txmech, 0, sizeof txmech) == nullptr)
    std::abort();
  return {callsign, txmech, comp};
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string upper(std::string w) {
  for (char& c : w)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return w;
}

// A callsign the prompt would take: 1 to 9 digits, capital letters or '/'.
bool good_callsign(const std::string& w) {
  if (w.empty() || w.size() > sizeof callsign - 1) return false;
  for (const char c : w)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '/')) return false;
  return true;
}

// What the file holds: its first two words (NUL bytes are no part of them),
// both in upper case; a callsign the prompt would refuse leaves it unset
// ("X"), a port word too long for its setting names no port; a missing word
// leaves its setting as it was.
Station expected(const std::string& text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (words.size() < 2) {
    while (i < text.size() && (blank(text[i]) || text[i] == 0)) ++i;
    if (i == text.size()) break;
    std::string w;
    for (; i < text.size() && !blank(text[i]); ++i)
      if (text[i] != 0) w.push_back(text[i]);
    words.push_back(w);
  }
  Station s{"X", "NONE", 99};
  if (words.size() > 0) s.callsign = good_callsign(upper(words[0])) ? upper(words[0]) : "X";
  if (words.size() > 1) s.txmech = words[1].size() < sizeof txmech ? upper(words[1]) : "NONE";
  s.comp = s.txmech == "COM1" ? 0 : s.txmech == "COM2" ? 1 : 99;
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const DosFolder folder("feldhell_fuzz_station");
  folder.hold_only("CALLSIGN.TXT", data, size);
  machine::PcConfig config;
  config.dos_directory = folder.path().string();
  machine::Pc m(config);
  Station read, again;
  const machine::Pc::RunResult result = m.run([&] {
    program_load();
    getcs();
    read = settings();
    savecs();
    again = settings();
    return 0;
  });
  if (result.ended_by != machine::EndReason::program || result.exit_status != 0) std::abort();
  if (read != expected(dos_text(data, size))) std::abort();
  if (again != read) std::abort();   // what the program writes, it reads back as it was
  return 0;
}
