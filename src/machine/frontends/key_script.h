#pragma once
// A key script as a key source: its keys go to the keyboard when their
// machine time comes (a key that finds the BIOS buffer full waits for room,
// and the lines after it wait behind it), its snapshots to a handler. The
// script's text and its limits are in key_script_parser.h.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "machine/core/clock.h"
#include "machine/core/key_source.h"
#include "machine/frontends/key_script_parser.h"

namespace machine {

class KeyScript : public KeySource {
 public:
  explicit KeyScript(ParsedKeyScript script) : script_(std::move(script)) {}
  // Keys only (a snapshot among them has no file and is skipped).
  explicit KeyScript(std::vector<KeyScriptEvent> events) : script_{std::move(events), {}} {}
  void set_snapshot_handler(std::function<void(const std::string&)> handler) { on_snapshot_ = std::move(handler); }

  std::optional<int64_t> next_key_cycles() const override;
  DueKeys take_due(int64_t now_cycles, size_t room) override;
  bool exhausted() const override { return next_ >= script_.events.size(); }
  bool keys_wait_for_room() const override { return true; }

 private:
  ParsedKeyScript script_;
  size_t next_ = 0;
  std::function<void(const std::string&)> on_snapshot_;
};

}  // namespace machine
