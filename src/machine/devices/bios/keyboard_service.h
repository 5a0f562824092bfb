#pragma once
// The wait of the BIOS keyboard service: idles until a key is in the buffer,
// and ends the run with no-key-input when none can ever come.
namespace machine {

class Core;
class Keyboard;

void wait_for_key(Core& core, Keyboard& keyboard);

}  // namespace machine
