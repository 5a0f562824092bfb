#include "machine/devices/bios/keyboard_service.h"

#include "machine/core/core.h"
#include "machine/devices/keyboard/keyboard.h"

namespace machine {

namespace {

void wait_for_key(Core& core, Keyboard& keyboard) {
  while (!keyboard.key_waiting()) {
    if (keyboard.no_key_can_come())
      core.terminate(EndReason::no_key_input, 3, "feldhell: the program is waiting for a key, and no key input is left");
    core.idle();
  }
}

}  // namespace

int keyboard_service(Core& core, Keyboard& keyboard, int function, const std::function<void()>& before_wait) {
  switch (function) {
    case 0:
      if (!keyboard.key_waiting() && before_wait) before_wait();
      wait_for_key(core, keyboard);
      return keyboard.take_key();
    case 1: return keyboard.peek_key();
    case 2: return keyboard.shift_flags();
    default: return 0;
  }
}

}  // namespace machine
