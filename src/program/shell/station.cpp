#include "shell/station.h"

#include <cstring>

#include "common/platform.h"
#include "common/settings.h"

namespace {
const char* const station_file = "CALLSIGN.TXT";

// The port words; any other word (the program writes "NONE") keys nothing.
struct PortWord {
  const char* word;
  int16_t port;
};
constexpr PortWord port_words[] = {{"COM1", 0}, {"COM2", 1}};
constexpr int16_t no_port = 99;
const char* const no_port_word = "NONE";

// The port word as read: one character more than txmech holds, so that a
// longer word is seen as one.
char port_read[sizeof txmech + 1];

// A typed callsign: up to 9 characters, and one more so that a longer word
// is seen as too long rather than cut.
constexpr int16_t callsign_max = sizeof callsign - 1;
char entry[sizeof callsign + 1];

// One key; an extended key's second code is taken with it, so that it cannot
// turn up as a character of the callsign typed next.
void anykey() {
  if (dos::getch() == 0) dos::getch();
}

void cannotopen() {
  dos::printf("Cannot open file CALLSIGN.TXT\n");
  dos::printf("Press any key to return   :");
  anykey();
}

bool accepted(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '/'; }
}  // namespace

void station_load() {
  std::memset(entry, 0, sizeof entry);
  std::memset(port_read, 0, sizeof port_read);
}

int16_t portword(const char* word) {
  for (const PortWord& p : port_words)
    if (std::strcmp(word, p.word) == 0) return p.port;
  return no_port;
}

void getcs() {
  dos::FILE* in = dos::fopen(station_file, "rt");
  if (in == nullptr) {
    cannotopen();
    comp = portword(txmech);   // the port still follows the word in memory
    return;
  }
  dos::fscan_word(in, callsign, sizeof callsign);
  // A port word too long for txmech names no port: cut, "COM10" would key COM1.
  if (dos::fscan_word(in, port_read, sizeof port_read) == 1)
    std::strcpy(txmech, std::strlen(port_read) < sizeof txmech ? port_read : no_port_word);
  comp = portword(txmech);
  dos::fclose(in);
}

void savecs() {
  dos::FILE* out = dos::fopen(station_file, "wt");
  if (out == nullptr) {
    cannotopen();
    comp = portword(txmech);
    return;
  }
  dos::fprintf(out, "%s\n", callsign);
  dos::fprintf(out, "%s\n", txmech);
  if (dos::fclose(out) != 0) {
    // Not written whole: the old file, if any, is unchanged; keep what is in memory.
    cannotopen();
    comp = portword(txmech);
    return;
  }
  getcs();
}

void askcs() {
  for (;;) {
    dos::clrscr();
    dos::gotoxy(10, 20);
    dos::printf("Input Call Sign (figs, Lets or '/')     :");
    dos::scan_word(entry, sizeof entry);
    if (static_cast<int16_t>(std::strlen(entry)) > callsign_max) continue;   // too long: ask again
    bool good = true;
    for (char* p = entry; *p != 0; p++) {
      unsigned char c = static_cast<unsigned char>(*p);
      if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
      *p = static_cast<char>(c);
      if (!accepted(c)) {
        good = false;
        break;
      }
    }
    if (good) break;
  }
  std::strcpy(callsign, entry);
}

void setupcs() {
  if (dos::access(station_file, 0) != 0)
    savecs();
  else
    getcs();
  if (std::strcmp(callsign, "X") == 0) {
    askcs();
    savecs();
  }
}
