#include "machine/frontends/key_script.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "machine/frontends/bios_keys.h"

namespace machine {

namespace {
constexpr double typing_interval_s = 0.1;

bool parse_seconds(const std::string& word, double& seconds) {
  if (word.empty()) return false;
  char* end = nullptr;
  seconds = std::strtod(word.c_str(), &end);
  return *end == '\0' && std::isfinite(seconds) && seconds >= 0 && seconds < 1e7;
}
}  // namespace

std::optional<std::vector<KeyScriptEvent>> parse_key_script(const std::string& text, const std::string& name,
                                                            std::string& error) {
  std::vector<KeyScriptEvent> events;
  std::istringstream in(text);
  std::string line;
  int line_number = 0;
  double previous_s = 0;
  auto fail = [&](const std::string& why) {
    error = name + ":" + std::to_string(line_number) + ": " + why;
    return std::nullopt;
  };
  while (std::getline(in, line)) {
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    std::istringstream words(line.substr(first));
    std::string when, action;
    words >> when >> action;
    double t = 0;
    if (!when.empty() && when[0] == '+') {
      if (!parse_seconds(when.substr(1), t)) return fail("bad time '" + when + "'");
      t += previous_s;
    } else if (!parse_seconds(when, t)) {
      return fail("bad time '" + when + "'");
    }
    if (t < previous_s) return fail("time " + when + " is before the previous line's");
    std::string rest;
    std::getline(words, rest);
    if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
    if (action == "key") {
      while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.pop_back();
      const auto code = bios_code_for_name(rest);
      if (!code) return fail("unknown key '" + rest + "'");
      events.push_back({cycles_from_seconds(t), KeyScriptEvent::Kind::key, *code, {}});
      previous_s = t;
    } else if (action == "type") {
      if (rest.empty()) return fail("'type' needs text");
      double at = t;
      for (char c : rest) {
        const auto code = bios_code_for_char(c);
        if (!code) return fail(std::string("cannot type the character '") + c + "'");
        events.push_back({cycles_from_seconds(at), KeyScriptEvent::Kind::key, *code, {}});
        previous_s = at;
        at += typing_interval_s;
      }
    } else if (action == "snapshot") {
      while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.pop_back();
      if (rest.empty()) return fail("'snapshot' needs a file name");
      events.push_back({cycles_from_seconds(t), KeyScriptEvent::Kind::snapshot, 0, rest});
      previous_s = t;
    } else {
      return fail(action.empty() ? "missing action" : "unknown action '" + action + "'");
    }
  }
  return events;
}

std::optional<int64_t> KeyScript::next_key_cycles() const {
  if (next_ >= events_.size()) return std::nullopt;
  return events_[next_].time_cycles;
}

void KeyScript::deliver_due(int64_t now_cycles, KeyboardInput& keyboard) {
  while (next_ < events_.size() && events_[next_].time_cycles <= now_cycles) {
    const KeyScriptEvent& e = events_[next_++];
    if (e.kind == KeyScriptEvent::Kind::key) {
      keyboard.key_pressed(e.code);
    } else if (on_snapshot_) {
      on_snapshot_(e.path);
    }
  }
}

}  // namespace machine
