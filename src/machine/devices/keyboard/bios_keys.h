#pragma once
// BIOS key codes (scan code in the high byte, character in the low byte) of a
// US keyboard, by key name and by character.
#include <cstdint>
#include <optional>
#include <string>

namespace machine {

// ESC, ENTER, BACKSPACE, TAB, SPACE, F1..F12, SHIFT-/CTRL-/ALT-F1..F10, UP,
// DOWN, LEFT, RIGHT, HOME, END, PGUP, PGDN, INS, DEL, a single character, or a
// number such as 0x3C00. Names are case-insensitive.
std::optional<uint16_t> bios_code_for_name(const std::string& name);
// The code that typing this character gives (shifted where the character needs it).
std::optional<uint16_t> bios_code_for_char(char c);

}  // namespace machine
