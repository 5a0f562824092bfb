#include "machine/frontends/key_script.h"

namespace machine {

std::optional<int64_t> KeyScript::next_key_cycles() const {
  if (next_ >= script_.events.size()) return std::nullopt;
  return script_.events[next_].time_cycles;
}

void KeyScript::deliver_due(int64_t now_cycles, KeyboardInput& keyboard) {
  const std::vector<KeyScriptEvent>& events = script_.events;
  while (next_ < events.size() && events[next_].time_cycles <= now_cycles) {
    const KeyScriptEvent& e = events[next_];
    if (e.kind == KeyScriptEvent::Kind::key && !keyboard.has_room()) return;
    ++next_;
    if (e.kind == KeyScriptEvent::Kind::key) {
      keyboard.key_pressed(e.code);
    } else if (on_snapshot_ && e.snapshot < script_.snapshot_paths.size()) {
      on_snapshot_(script_.snapshot_paths[e.snapshot]);
    }
  }
}

}  // namespace machine
