#include "machine/devices/keyboard/bios_keys.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace machine {

namespace {
struct CharKey {
  char plain, shifted;
  uint8_t scan;
};
// The printing keys of a US keyboard with their scan codes.
constexpr CharKey char_keys[] = {
    {'1', '!', 0x02}, {'2', '@', 0x03}, {'3', '#', 0x04}, {'4', '$', 0x05}, {'5', '%', 0x06},
    {'6', '^', 0x07}, {'7', '&', 0x08}, {'8', '*', 0x09}, {'9', '(', 0x0A}, {'0', ')', 0x0B},
    {'-', '_', 0x0C}, {'=', '+', 0x0D}, {'q', 'Q', 0x10}, {'w', 'W', 0x11}, {'e', 'E', 0x12},
    {'r', 'R', 0x13}, {'t', 'T', 0x14}, {'y', 'Y', 0x15}, {'u', 'U', 0x16}, {'i', 'I', 0x17},
    {'o', 'O', 0x18}, {'p', 'P', 0x19}, {'[', '{', 0x1A}, {']', '}', 0x1B}, {'a', 'A', 0x1E},
    {'s', 'S', 0x1F}, {'d', 'D', 0x20}, {'f', 'F', 0x21}, {'g', 'G', 0x22}, {'h', 'H', 0x23},
    {'j', 'J', 0x24}, {'k', 'K', 0x25}, {'l', 'L', 0x26}, {';', ':', 0x27}, {'\'', '"', 0x28},
    {'`', '~', 0x29}, {'\\', '|', 0x2B}, {'z', 'Z', 0x2C}, {'x', 'X', 0x2D}, {'c', 'C', 0x2E},
    {'v', 'V', 0x2F}, {'b', 'B', 0x30}, {'n', 'N', 0x31}, {'m', 'M', 0x32}, {',', '<', 0x33},
    {'.', '>', 0x34}, {'/', '?', 0x35}, {' ', ' ', 0x39},
};

struct NamedKey {
  const char* name;
  uint16_t code;
};
constexpr NamedKey named_keys[] = {
    {"ESC", 0x011B},   {"ESCAPE", 0x011B}, {"ENTER", 0x1C0D}, {"RETURN", 0x1C0D}, {"BACKSPACE", 0x0E08},
    {"TAB", 0x0F09},   {"SPACE", 0x3920},  {"UP", 0x4800},    {"DOWN", 0x5000},   {"LEFT", 0x4B00},
    {"RIGHT", 0x4D00}, {"HOME", 0x4700},   {"END", 0x4F00},   {"PGUP", 0x4900},   {"PGDN", 0x5100},
    {"INS", 0x5200},   {"DEL", 0x5300},    {"F11", 0x8500},   {"F12", 0x8600},
};

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Every character a decimal digit, or a hex digit when hex.
bool all_digits(const std::string& s, bool hex) {
  return std::all_of(s.begin(), s.end(), [hex](char c) {
    const auto u = static_cast<unsigned char>(c);
    return hex ? std::isxdigit(u) != 0 : std::isdigit(u) != 0;
  });
}

// F1..F10 alone and with a shift key: the scan codes run in blocks of ten.
std::optional<uint16_t> function_key(const std::string& name) {
  struct Prefix {
    const char* text;
    uint8_t first_scan;
  };
  constexpr Prefix prefixes[] = {{"SHIFT-F", 0x54}, {"CTRL-F", 0x5E}, {"ALT-F", 0x68}, {"F", 0x3B}};
  for (const Prefix& p : prefixes) {
    const size_t len = std::strlen(p.text);
    if (name.compare(0, len, p.text) != 0) continue;
    const std::string digits = name.substr(len);
    if (digits.empty() || digits.size() > 2 || !all_digits(digits, false)) return std::nullopt;
    const int n = std::atoi(digits.c_str());
    if (n < 1 || n > 10) return std::nullopt;
    return static_cast<uint16_t>((p.first_scan + n - 1) << 8);
  }
  return std::nullopt;
}
}  // namespace

std::optional<uint16_t> bios_code_for_char(char c) {
  for (const CharKey& k : char_keys) {
    if (c == k.plain || c == k.shifted)
      return static_cast<uint16_t>((k.scan << 8) | static_cast<uint8_t>(c));
  }
  return std::nullopt;
}

std::optional<uint16_t> bios_code_for_name(const std::string& raw) {
  if (raw.size() == 1) return bios_code_for_char(raw[0]);
  const std::string name = upper(raw);
  if (name.size() > 2 && name[0] == '0' && name[1] == 'X') {
    // Hex digits only: strtoul alone would take a sign or leading blanks.
    const std::string digits = name.substr(2);
    if (digits.size() > 4 || !all_digits(digits, true)) return std::nullopt;
    const unsigned long v = std::strtoul(digits.c_str(), nullptr, 16);
    // Code 0 is what the BIOS reports for no key waiting: such a key would never be taken.
    if (v == 0) return std::nullopt;
    return static_cast<uint16_t>(v);
  }
  for (const NamedKey& k : named_keys)
    if (name == k.name) return k.code;
  return function_key(name);
}

}  // namespace machine
