/*
 * Walks the script's events with one index that take_due alone moves: due keys are returned as
 * codes, due snapshots go to the handler.
 */
#include "machine/frontends/key_script.h"

namespace machine {

std::optional<int64_t> KeyScript::next_key_cycles() const {
  if (next_ >= script_.events.size()) return std::nullopt;
  return script_.events[next_].time_cycles;
}

DueKeys KeyScript::take_due(int64_t now_cycles, size_t room) {
  DueKeys due;
  const std::vector<KeyScriptEvent>& events = script_.events;
  while (next_ < events.size() && events[next_].time_cycles <= now_cycles) {
    const KeyScriptEvent& e = events[next_];
    // Only keys need room, but a key that waits also holds back the snapshots after it.
    if (e.kind == KeyScriptEvent::Kind::key && due.codes.size() >= room) break;
    ++next_;
    if (e.kind == KeyScriptEvent::Kind::key) {
      due.codes.push_back(e.code);
    } else if (on_snapshot_ && e.snapshot < script_.snapshot_paths.size()) {
      on_snapshot_(script_.snapshot_paths[e.snapshot]);
    }
  }
  return due;
}

}  // namespace machine
