#pragma once
// Where key presses come from (a key script, a window, a test) and where they
// go (the keyboard). Key codes are the BIOS's: scan code in the high byte,
// character in the low byte.
#include <cstdint>
#include <optional>

namespace machine {

// The keyboard as a key source sees it.
class KeyboardInput {
 public:
  virtual ~KeyboardInput() = default;
  // A key into the buffer; lost (and counted) when the buffer is full.
  virtual void key_pressed(uint16_t bios_code) = 0;
  // Whether the buffer has room for one more key.
  virtual bool has_room() const = 0;
  // The BIOS shift-flag byte (Shift, Ctrl, Alt, the locks).
  virtual void set_shift_flags(uint8_t flags) = 0;
};

class KeySource {
 public:
  virtual ~KeySource() = default;
  // The machine time of the next key this source will deliver, if it knows;
  // a time at or before now means "at once".
  virtual std::optional<int64_t> next_key_cycles() const = 0;
  // Hands the keys that are due at now_cycles to the keyboard.
  virtual void deliver_due(int64_t now_cycles, KeyboardInput& keyboard) = 0;
  // No key can ever come from this source again (an operator at a window
  // can always press one).
  virtual bool exhausted() const = 0;
  // Whether a key of this source that finds the buffer full waits for room
  // (a script: none of its keys is lost) rather than being lost there (an
  // operator's press, as on a real keyboard). A source whose keys wait hands
  // over only while has_room() says so, and is asked again when room comes.
  virtual bool keys_wait_for_room() const { return false; }
  // Called at the pacing points, for sources that must look for keys
  // themselves (a window's event queue).
  virtual void poll() {}
};

}  // namespace machine
