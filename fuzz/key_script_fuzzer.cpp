// Key scripts: the input is the script's text, parsed within the usual limits
// and within small ones (so that every limit is reached), then delivered.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "machine/core/clock.h"
#include "machine/frontends/key_script.h"

namespace {


// What every parse must hold: a refusal is one short line naming the script;
// a script's events are in time order, below the time limit, within the
// event limit, each snapshot with its own file.
void check(const std::string& text, const machine::KeyScriptLimits& limits) {
  std::string error;
  const auto script = machine::parse_key_script(text, "fuzz", error, limits);
  if (!script) {
    if (error.rfind("fuzz:", 0) != 0 || error.find('\n') != std::string::npos || error.size() > 256) std::abort();
    return;
  }
  const int64_t limit_cycles = machine::cycles_from_seconds(limits.time_s);
  if (script->events.size() > limits.events) std::abort();
  int64_t previous = 0;
  size_t keys = 0;
  for (const machine::KeyScriptEvent& e : script->events) {
    if (e.time_cycles < previous || e.time_cycles > limit_cycles) std::abort();
    previous = e.time_cycles;
    if (e.kind == machine::KeyScriptEvent::Kind::snapshot) {
      if (e.snapshot >= script->snapshot_paths.size() || script->snapshot_paths[e.snapshot].empty()) std::abort();
    } else {
      ++keys;
    }
  }
  size_t snapshots = 0;
  machine::KeyScript source(*script);
  source.set_snapshot_handler([&](const std::string&) { ++snapshots; });
  const machine::DueKeys due = source.take_due(previous, SIZE_MAX);
  for (uint16_t code : due.codes)
    if (code == 0) std::abort();   // code 0 is "no key": a script never gives it
  if (!source.exhausted() || due.codes.size() != keys || snapshots != script->snapshot_paths.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  check(text, machine::KeyScriptLimits{});
  check(text, machine::KeyScriptLimits{.line_bytes = 48, .script_bytes = 256, .events = 12, .time_s = 100});
  return 0;
}
