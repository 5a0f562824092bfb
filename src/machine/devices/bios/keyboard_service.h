#pragma once
// The BIOS keyboard service (interrupt 16h), as the program calls it through
// bioskey and the console's getch: function 0 waits for a key and takes it,
// 1 looks at the next key without taking it (0: none waiting), 2 gives the
// shift flags. A wait for a key that can never come ends the run with
// no-key-input.
#include "machine/devices/keyboard/keyboard.h"

namespace machine {

class Core;

// Idles until a key is in the buffer; ends the run when none can ever come.
void wait_for_key(Core& core, Keyboard& keyboard);

// `before_wait()` runs once when function 0 finds the buffer empty (the
// console's lines stand then). Inline: the program polls function 1 all the
// time, and a call through a function object there costs more than the rest.
template <typename BeforeWait>
int keyboard_service(Core& core, Keyboard& keyboard, int function, BeforeWait&& before_wait) {
  switch (function) {
    case 0:
      if (!keyboard.key_waiting()) before_wait();
      wait_for_key(core, keyboard);
      return keyboard.take_key();
    case 1: return keyboard.peek_key();
    case 2: return keyboard.shift_flags();
    default: return 0;
  }
}

}  // namespace machine
