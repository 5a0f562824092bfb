#pragma once
// The BIOS keyboard service (interrupt 16h), as the program calls it through
// bioskey and the console's getch: function 0 waits for a key and takes it,
// 1 looks at the next key without taking it (0: none waiting), 2 gives the
// shift flags. A wait for a key that can never come ends the run with
// no-key-input.
#include <cstdint>
#include <functional>

namespace machine {

class Core;
class Keyboard;

// `before_wait` runs once when function 0 finds the buffer empty (the
// console's lines stand then); the other functions never wait.
int keyboard_service(Core& core, Keyboard& keyboard, int function, const std::function<void()>& before_wait = {});

}  // namespace machine
