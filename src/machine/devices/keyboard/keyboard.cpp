#include "machine/devices/keyboard/keyboard.h"

#include <algorithm>

namespace machine {

void Keyboard::refresh_exhausted() {
  sources_exhausted_ =
      std::all_of(sources_.begin(), sources_.end(), [](const KeySource* s) { return s->exhausted(); });
}

void Keyboard::add_source(KeySource& source) {
  sources_.push_back(&source);
  refresh_exhausted();
  timeline_.schedule_changed();
}

void Keyboard::take_from(KeySource& source, int64_t now_cycles) {
  const DueKeys due = source.take_due(now_cycles, buffer_capacity - keys_.size());
  for (uint16_t code : due.codes) key_pressed(code);
  if (due.shift_flags) shift_flags_ = *due.shift_flags;
}

uint16_t Keyboard::take_key() {
  if (keys_.empty()) return 0;
  const bool was_full = !has_room();
  const uint16_t code = keys_.front();
  keys_.pop_front();
  if (was_full) timeline_.schedule_changed();   // a key waiting for room may come now
  return code;
}

bool Keyboard::no_key_can_come() const { return !interactive_ && keys_.empty() && sources_exhausted_; }

void Keyboard::key_pressed(uint16_t bios_code) {
  if (keys_.size() >= buffer_capacity) {
    ++keys_dropped_;
    return;
  }
  keys_.push_back(bios_code);
}

int64_t Keyboard::next_event_cycles() const {
  int64_t next = INT64_MAX;
  const bool full = !has_room();
  for (const KeySource* source : sources_) {
    if (full && source->keys_wait_for_room()) continue;   // asked again when a key is taken
    if (auto t = source->next_key_cycles()) next = std::min(next, *t);
  }
  return next;
}

TimedDevice::Ran Keyboard::run_due(int64_t now_cycles) {
  for (KeySource* source : sources_) take_from(*source, now_cycles);
  refresh_exhausted();
  return {next_event_cycles(), true};
}

}  // namespace machine
