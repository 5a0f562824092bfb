#include "machine/devices/bios/keyboard_service.h"

#include "machine/core/core.h"

namespace machine {

void wait_for_key(Core& core, Keyboard& keyboard) {
  while (!keyboard.key_waiting()) {
    if (keyboard.no_key_can_come())
      core.terminate(EndReason::no_key_input, 3, "feldhell: the program is waiting for a key, and no key input is left");
    core.idle();
  }
}

}  // namespace machine
