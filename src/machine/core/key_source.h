#pragma once
// Where key presses come from (a key script, a window, a test). The keyboard
// asks each source when its next key is due and, when that time comes, for
// the keys due; a source never calls the keyboard. Key codes are the BIOS's:
// scan code in the high byte, character in the low byte.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace machine {

// What a source hands over when asked.
struct DueKeys {
  std::vector<uint16_t> codes;          // in the order pressed
  std::optional<uint8_t> shift_flags;   // the BIOS shift-flag byte, when it changed
};

class KeySource {
 public:
  virtual ~KeySource() = default;
  // The machine time of the next key this source will hand over, if it
  // knows; a time at or before now means "at once".
  virtual std::optional<int64_t> next_key_cycles() const = 0;
  // The keys due at now_cycles. A source whose keys wait for room (a script:
  // none of its keys is lost) hands over at most `room` and keeps the rest,
  // and the lines after them, for later; an operator's presses are all
  // handed over, and what does not fit the buffer is lost, as on a real
  // keyboard.
  virtual DueKeys take_due(int64_t now_cycles, size_t room) = 0;
  // No key can ever come from this source again (an operator at a window
  // can always press one).
  virtual bool exhausted() const = 0;
  virtual bool keys_wait_for_room() const { return false; }
};

}  // namespace machine
