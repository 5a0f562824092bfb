#include "shell/station.h"

#include <cstring>

#include "common/platform.h"
#include "common/settings.h"

namespace {
const char* const station_file = "CALLSIGN.TXT";

// The port words, in upper case as they are taken; any other word (the
// program writes "NONE") keys nothing.
struct PortWord {
  const char* word;
  int16_t port;
};
constexpr PortWord port_words[] = {{"COM1", 0}, {"COM2", 1}};
constexpr int16_t no_port = 99;
const char* const no_port_word = "NONE";
const char* const no_callsign = "X";

// The words as read: one character more than their settings hold, so that a
// longer word is seen as one.
char port_read[sizeof txmech + 1];
char call_read[sizeof callsign + 1];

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

// A station file that is there but cannot be read is the station's, not
// ours to replace: its port word would be lost.
bool unreadable() {
  if (dos::access(station_file, 0) != 0) return false;
  dos::FILE* in = dos::fopen(station_file, "rt");
  if (in == nullptr) return true;
  dos::fclose(in);
  return false;
}
}  // namespace

void station_load() {
  std::memset(entry, 0, sizeof entry);
  std::memset(port_read, 0, sizeof port_read);
  std::memset(call_read, 0, sizeof call_read);
}

void upcase(char* word) {
  for (char* p = word; *p != 0; p++)
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
}

bool goodcall(const char* word) {
  const size_t length = std::strlen(word);
  if (length == 0 || length > static_cast<size_t>(callsign_max)) return false;
  for (const char* p = word; *p != 0; p++)
    if (!accepted(static_cast<unsigned char>(*p))) return false;
  return true;
}

int16_t portword(const char* word) {
  char upper[sizeof txmech + 1] = {};
  std::strncpy(upper, word, sizeof upper - 1);
  upcase(upper);
  for (const PortWord& p : port_words)
    if (std::strcmp(upper, p.word) == 0) return p.port;
  return no_port;
}

void getcs() {
  dos::FILE* in = dos::fopen(station_file, "rt");
  if (in == nullptr) {
    cannotopen();
    comp = portword(txmech);   // the port still follows the word in memory
    return;
  }
  // Taken as the prompt takes a callsign: upper case, and one the prompt
  // would refuse (too long, or a character the identification cannot send)
  // leaves the callsign unset, so that it is asked for again.
  if (dos::fscan_word(in, call_read, sizeof call_read) == 1) {
    upcase(call_read);
    std::strcpy(callsign, goodcall(call_read) ? call_read : no_callsign);
  }
  // A port word too long for txmech names no port: cut, "COM10" would key COM1.
  if (dos::fscan_word(in, port_read, sizeof port_read) == 1) {
    upcase(port_read);
    std::strcpy(txmech, std::strlen(port_read) < sizeof txmech ? port_read : no_port_word);
  }
  comp = portword(txmech);
  dos::fclose(in);
}

void savecs() {
  if (unreadable()) {
    dos::printf("CALLSIGN.TXT cannot be read, so it is not replaced\n");
    dos::printf("Press any key to return   :");
    anykey();
    comp = portword(txmech);
    return;
  }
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
    upcase(entry);
    if (goodcall(entry)) break;   // else ask again, without a word
  }
  std::strcpy(callsign, entry);
}

void setupcs() {
  if (dos::access(station_file, 0) != 0)
    savecs();
  else
    getcs();
  if (std::strcmp(callsign, no_callsign) == 0) {
    askcs();
    savecs();
  }
}
