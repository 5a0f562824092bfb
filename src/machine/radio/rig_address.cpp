/*
 * Parses the text of a radio's address into a RigAddress and writes one out in words. The parser
 * tries the rigctld form first, then MODEL@DEVICE; a failure sets the reason and returns nothing,
 * while success leaves the reason untouched. Parts the text omits keep the struct's defaults.
 */
#include "machine/radio/rig_address.h"

#include <cerrno>
#include <cstdlib>

namespace machine {

namespace {
// A whole decimal number from min to max, and nothing else.
bool parse_whole(const std::string& text, long min, long max, int& value) {
  // The digits-only test comes first because strtol alone would accept leading spaces, a sign or
  // trailing text. A number too big for long sets errno and is refused too.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  errno = 0;
  const long v = std::strtol(text.c_str(), nullptr, 10);
  if (errno != 0 || v < min || v > max) return false;
  value = static_cast<int>(v);
  return true;
}
constexpr const char* rigctld_word = "rigctld";
}  // namespace

std::string RigAddress::describe() const {
  if (kind == Kind::rigctld) {
    // A colon in the host marks an IPv6 address, bracketed to keep the port distinct: ::1 is shown
    // as [::1]:4532.
    const bool v6 = host.find(':') != std::string::npos;
    return "rigctld at " + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
  }
  std::string text = "model " + std::to_string(model) + " on " + device;
  if (baud) text += " at " + std::to_string(*baud) + " baud";
  return text;
}

std::optional<RigAddress> parse_rig_address(const std::string& text, std::string& why) {
  RigAddress a;
  const std::string word = rigctld_word;
  // The word must end the text or be followed by a colon, so rigctld2 falls through to the
  // MODEL@DEVICE form.
  if (text.rfind(word, 0) == 0 && (text.size() == word.size() || text[word.size()] == ':')) {
    a.kind = RigAddress::Kind::rigctld;
    if (text.size() == word.size()) return a;
    std::string rest = text.substr(word.size() + 1);
    std::string port;
    if (rest[0] == '[') {   // [IPv6]:PORT
      const size_t close = rest.find(']');
      if (close == std::string::npos || close == 1) {
        why = "expected rigctld:[ADDRESS]:PORT for an IPv6 address";
        return std::nullopt;
      }
      a.host = rest.substr(1, close - 1);
      if (close + 1 < rest.size()) {
        if (rest[close + 1] != ':') {
          why = "expected a port after the address";
          return std::nullopt;
        }
        port = rest.substr(close + 2);
        if (port.empty()) {
          why = "expected a port after the address";
          return std::nullopt;
        }
      }
    } else {
      // An unbracketed host ends at the first colon, so fe80::1 leaves :1 as the port and is
      // refused.
      const size_t colon = rest.find(':');   // rest may be empty: no host
      a.host = rest.substr(0, colon);
      if (colon != std::string::npos) {
        port = rest.substr(colon + 1);
        if (port.empty()) {
          why = "expected a port after the host";
          return std::nullopt;
        }
      }
      if (a.host.empty()) {
        why = "expected a host after rigctld:";
        return std::nullopt;
      }
    }
    if (!port.empty() && !parse_whole(port, 1, 65535, a.port)) {
      why = "expected a port from 1 to 65535";
      return std::nullopt;
    }
    return a;
  }
  const size_t at = text.find('@');
  if (at == std::string::npos) {
    why = "expected rigctld[:HOST[:PORT]] or MODEL@DEVICE[:BAUD]";
    return std::nullopt;
  }
  a.kind = RigAddress::Kind::direct;
  if (!parse_whole(text.substr(0, at), 1, 999999, a.model)) {
    why = "expected the radio's model number before @ (feldhell --list-rigs lists them)";
    return std::nullopt;
  }
  std::string device = text.substr(at + 1);
  // A baud rate after the device's last colon, when what follows it is a number.
  if (const size_t colon = device.rfind(':'); colon != std::string::npos) {
    int baud = 0;
    // The last colon divides: /dev/ttyUSB0:19200 gives the rate 19200 and the device before it.
    // Text there that is not a rate in range refuses the whole address.
    if (!parse_whole(device.substr(colon + 1), 50, 4000000, baud)) {
      why = "expected a baud rate from 50 to 4000000 after the device";
      return std::nullopt;
    }
    a.baud = baud;
    device = device.substr(0, colon);
  }
  // Checked after the rate is cut off, so 3073@:9600 is refused as well.
  if (device.empty()) {
    why = "expected a serial device after @, such as /dev/ttyUSB0";
    return std::nullopt;
  }
  a.device = device;
  return a;
}

}  // namespace machine
