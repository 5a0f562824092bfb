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
  virtual void key_pressed(uint16_t bios_code) = 0;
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
  // Called at the pacing points, for sources that must look for keys
  // themselves (a window's event queue).
  virtual void poll() {}
};

}  // namespace machine
