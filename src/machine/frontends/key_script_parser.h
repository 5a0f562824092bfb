#pragma once
// The text of a key script: keys, typed text and snapshots at given machine times.
//   12.5 key ESC        at 12.5 s of machine time
//   +0.5 type CQ CQ     half a second after the previous line, one key every 0.1 s
//   +1 snapshot a.png   the screen at that time, as PNG
//   # a comment
//
// The script is read in pieces, within limits on the length of a line, on its
// whole size and on the number of events, so that an endless stream (a FIFO,
// /dev/zero) is refused at a limit instead of being read for ever. Memory
// grows with the events, 16 bytes each.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace machine {

struct KeyScriptEvent {
  int64_t time_cycles = 0;
  enum class Kind : uint8_t { key, snapshot } kind = Kind::key;
  uint16_t code = 0;       // a key's BIOS code
  uint32_t snapshot = 0;   // a snapshot's file: its index in ParsedKeyScript::snapshot_paths
};

struct ParsedKeyScript {
  std::vector<KeyScriptEvent> events;        // in time order
  std::vector<std::string> snapshot_paths;
};

struct KeyScriptLimits {
  size_t line_bytes = 4096;               // without the line end
  size_t script_bytes = size_t{16} << 20;
  size_t events = size_t{4} << 20;        // keys and snapshots
  double time_s = 1e7;                    // every time, relative ones too, stays below it
};

// Parses the script; on a malformed line or a limit passed, returns nullopt
// and sets error to "NAME:LINE: reason", quoting at most about 40 characters
// of what was found.
std::optional<ParsedKeyScript> parse_key_script(std::istream& in, const std::string& name, std::string& error,
                                                const KeyScriptLimits& limits = {});
std::optional<ParsedKeyScript> parse_key_script(const std::string& text, const std::string& name,
                                                std::string& error, const KeyScriptLimits& limits = {});

// Reads and parses the script file at path. A FIFO is opened only when
// something writes into it; before that wait, notice is given the line
// "waiting for a writer on the FIFO NAME" (by default it goes to stderr).
std::optional<ParsedKeyScript> read_key_script_file(const std::string& path, std::string& error,
                                                    const std::function<void(const std::string&)>& notice = {},
                                                    const KeyScriptLimits& limits = {});

}  // namespace machine
