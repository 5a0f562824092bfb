#pragma once
// The keyboard and the BIOS's key buffer behind it: key sources (a key
// script, a window) deliver key presses at their machine times into a
// 15-key buffer, which the BIOS keyboard service reads. The keyboard asks its
// sources for their keys when they are due. A press that finds the buffer
// full is lost and counted; a source whose keys wait for room is asked again
// once a key has been taken. The keyboard knows when no key can ever come
// again.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "machine/core/device_interfaces.h"
#include "machine/core/key_source.h"

namespace machine {

class Keyboard : public TimedDevice, public FiniteInput {
 public:
  static constexpr size_t buffer_capacity = 15;   // a 32-byte ring holds 15 keys

  explicit Keyboard(Timeline& timeline) : timeline_(timeline) {}

  // The source stays the caller's, alive for the run.
  void add_source(KeySource& source);
  // An operator who may press a key at any time: a wait for a key never ends the run.
  void set_interactive(bool interactive) {
    interactive_ = interactive;
    timeline_.schedule_changed();
  }
  // Takes the keys the source has due at now_cycles into the buffer (the
  // core does this for every source at its times; tests call it directly).
  void take_from(KeySource& source, int64_t now_cycles);

  // ---- what the BIOS keyboard service sees ----
  bool key_waiting() const { return !keys_.empty(); }
  uint16_t peek_key() const { return keys_.empty() ? 0 : keys_.front(); }
  uint16_t take_key();
  uint8_t shift_flags() const { return shift_flags_; }
  // Presses lost to a full buffer.
  uint64_t keys_dropped() const { return keys_dropped_; }
  // No key is waiting and none can ever come.
  bool no_key_can_come() const;

  // A key arrives; lost, and counted, when the buffer is full.
  void key_pressed(uint16_t bios_code);
  bool has_room() const { return keys_.size() < buffer_capacity; }

  // ---- the core ----
  int64_t next_event_cycles() const override;
  Ran run_due(int64_t now_cycles) override;
  bool input_over(int64_t) override { return no_key_can_come(); }
  // Keys still to come can only run out at an event of the keyboard's own.
  int64_t over_not_before(int64_t now_cycles) override {
    return interactive_ || !sources_exhausted_ ? INT64_MAX : now_cycles;
  }

 private:
  Timeline& timeline_;
  // Whether every source is exhausted, looked at again whenever one may have
  // changed (it delivered, was polled, or came), not at every halt.
  void refresh_exhausted();
  std::vector<KeySource*> sources_;
  bool sources_exhausted_ = true;
  bool interactive_ = false;
  std::deque<uint16_t> keys_;
  uint64_t keys_dropped_ = 0;
  uint8_t shift_flags_ = 0;
};

}  // namespace machine
