#pragma once
// Where the radio under CAT control is: a running rigctld
// ("rigctld[:HOST[:PORT]]", 127.0.0.1:4532 unless told), or the radio
// library's model number on a serial device ("MODEL@DEVICE[:BAUD]", the
// model's own speed unless told).
#include <optional>
#include <string>

namespace machine {

struct RigAddress {
  enum class Kind { rigctld, direct };
  static constexpr const char* default_host = "127.0.0.1";
  static constexpr int default_port = 4532;

  Kind kind = Kind::rigctld;
  std::string host = default_host;   // rigctld
  int port = default_port;
  int model = 0;                      // direct: the library's model number
  std::string device;
  std::optional<int> baud;

  // "rigctld at 127.0.0.1:4532", "model 3073 on /dev/ttyUSB0 at 19200 baud".
  std::string describe() const;
};

// nullopt with the reason in why when text is neither form.
std::optional<RigAddress> parse_rig_address(const std::string& text, std::string& why);

}  // namespace machine
