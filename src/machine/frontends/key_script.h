#pragma once
// A key script: keys, typed text and snapshots at given machine times.
//   12.5 key ESC        at 12.5 s of machine time
//   +0.5 type CQ CQ     half a second after the previous line, one key every 0.1 s
//   +1 snapshot a.png   the screen at that time, as PNG
//   # a comment
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "machine/core/clock.h"
#include "machine/core/key_source.h"

namespace machine {

struct KeyScriptEvent {
  int64_t time_cycles = 0;
  enum class Kind { key, snapshot } kind = Kind::key;
  uint16_t code = 0;
  std::string path;   // for a snapshot
};

// Parses the script text; on a malformed line, returns nullopt and sets error
// to "NAME:LINE: reason".
std::optional<std::vector<KeyScriptEvent>> parse_key_script(const std::string& text, const std::string& name,
                                                            std::string& error);

class KeyScript : public KeySource {
 public:
  explicit KeyScript(std::vector<KeyScriptEvent> events) : events_(std::move(events)) {}
  void set_snapshot_handler(std::function<void(const std::string&)> handler) { on_snapshot_ = std::move(handler); }

  std::optional<int64_t> next_key_cycles() const override;
  void deliver_due(int64_t now_cycles, KeyboardInput& keyboard) override;
  bool exhausted() const override { return next_ >= events_.size(); }

 private:
  std::vector<KeyScriptEvent> events_;
  size_t next_ = 0;
  std::function<void(const std::string&)> on_snapshot_;
};

}  // namespace machine
