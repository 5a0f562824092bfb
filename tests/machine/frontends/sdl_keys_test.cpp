// The window's key mapping: SDL key and text events to BIOS key codes.
#include "machine/frontends/sdl_keys.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace machine {
namespace {

// One key-down event and the code it must give: scan code in the high byte, character in the low
// byte, so Esc is 0x01 and 0x1B. An empty code means the event delivers no key.
struct KeyCase {
  const char* what;
  SDL_Keycode sym;
  uint16_t mod;
  std::optional<uint16_t> code;
};

// Turns a code into text so that a failed comparison prints hexadecimal, and so that "no key"
// compares like any other result.
std::string show(std::optional<uint16_t> c) {
  if (!c) return "nothing";
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", *c);
  return text;
}

TEST(SdlKeys, KeyDownEventsGiveTheBiosCodes) {
  // Function keys F1 to F10 run in blocks of ten scan codes: from 0x3B plain, 0x54 with Shift,
  // 0x5E with Ctrl and 0x68 with Alt. F4 is the fourth of its block, so Alt gives 0x6B and Ctrl
  // 0x61, which is how the two precedence cases tell which modifier won. Right Alt counts as Alt
  // on a function key but leaves a letter to text input. The cases without a code that are marked
  // as text must stay empty here, or the character would arrive twice.
  const KeyCase cases[] = {
      {"Esc", SDLK_ESCAPE, KMOD_NONE, 0x011B},
      {"Shift+Esc", SDLK_ESCAPE, KMOD_LSHIFT, 0x011B},
      {"Enter", SDLK_RETURN, KMOD_NONE, 0x1C0D},
      {"keypad Enter", SDLK_KP_ENTER, KMOD_NONE, 0x1C0D},
      {"Ctrl+Enter", SDLK_RETURN, KMOD_LCTRL, 0x1C0A},
      {"Backspace", SDLK_BACKSPACE, KMOD_NONE, 0x0E08},
      {"Ctrl+Backspace", SDLK_BACKSPACE, KMOD_RCTRL, 0x0E7F},
      {"Tab", SDLK_TAB, KMOD_NONE, 0x0F09},
      {"Shift+Tab", SDLK_TAB, KMOD_RSHIFT, 0x0F00},
      {"Up", SDLK_UP, KMOD_NONE, 0x4800},
      {"Down", SDLK_DOWN, KMOD_NONE, 0x5000},
      {"Left", SDLK_LEFT, KMOD_NONE, 0x4B00},
      {"Right", SDLK_RIGHT, KMOD_NONE, 0x4D00},
      {"Shift+Left", SDLK_LEFT, KMOD_LSHIFT, 0x4B00},
      {"Ctrl+Left", SDLK_LEFT, KMOD_LCTRL, 0x7300},
      {"Ctrl+Right", SDLK_RIGHT, KMOD_LCTRL, 0x7400},
      {"Ctrl+Up has no code", SDLK_UP, KMOD_LCTRL, std::nullopt},
      {"Home", SDLK_HOME, KMOD_NONE, 0x4700},
      {"PgDn", SDLK_PAGEDOWN, KMOD_NONE, 0x5100},
      {"Del", SDLK_DELETE, KMOD_NONE, 0x5300},
      {"F1", SDLK_F1, KMOD_NONE, 0x3B00},
      {"F2", SDLK_F2, KMOD_NONE, 0x3C00},
      {"F5", SDLK_F5, KMOD_NONE, 0x3F00},
      {"F8", SDLK_F8, KMOD_NONE, 0x4200},
      {"F10", SDLK_F10, KMOD_NONE, 0x4400},
      {"Shift+F1", SDLK_F1, KMOD_LSHIFT, 0x5400},
      {"Shift+F2 is not F2", SDLK_F2, KMOD_LSHIFT, 0x5500},
      {"Shift+F10", SDLK_F10, KMOD_RSHIFT, 0x5D00},
      {"Ctrl+F1", SDLK_F1, KMOD_LCTRL, 0x5E00},
      {"Ctrl+F10", SDLK_F10, KMOD_LCTRL, 0x6700},
      {"Alt+F1", SDLK_F1, KMOD_LALT, 0x6800},
      {"Alt+F10", SDLK_F10, KMOD_LALT, 0x7100},
      {"right Alt+F3 is Alt", SDLK_F3, KMOD_RALT, 0x6A00},
      {"Alt wins over Ctrl", SDLK_F4, KMOD_LALT | KMOD_LCTRL, 0x6B00},
      {"Ctrl wins over Shift", SDLK_F4, KMOD_LCTRL | KMOD_LSHIFT, 0x6100},
      {"Caps Lock changes no function key", SDLK_F2, KMOD_CAPS, 0x3C00},
      {"Num Lock changes no function key", SDLK_F7, KMOD_NUM, 0x4100},
      {"F11", SDLK_F11, KMOD_NONE, 0x8500},
      {"keypad 8 without Num Lock is Up", SDLK_KP_8, KMOD_NONE, 0x4800},
      {"keypad 4 without Num Lock is Left", SDLK_KP_4, KMOD_NONE, 0x4B00},
      {"keypad 8 with Num Lock is text", SDLK_KP_8, KMOD_NUM, std::nullopt},
      {"plain letter is text", SDLK_a, KMOD_NONE, std::nullopt},
      {"shifted letter is text", SDLK_a, KMOD_LSHIFT, std::nullopt},
      {"AltGr letter is text", SDLK_q, KMOD_RALT, std::nullopt},
      {"space is text", SDLK_SPACE, KMOD_NONE, std::nullopt},
      {"Ctrl+A", SDLK_a, KMOD_LCTRL, 0x1E01},
      {"Ctrl+Z", SDLK_z, KMOD_RCTRL, 0x2C1A},
      {"Ctrl+[", SDLK_LEFTBRACKET, KMOD_LCTRL, 0x1A1B},
      {"Ctrl+2", SDLK_2, KMOD_LCTRL, 0x0300},
      {"Ctrl+1 has no code", SDLK_1, KMOD_LCTRL, std::nullopt},
      {"Alt+A", SDLK_a, KMOD_LALT, 0x1E00},
      {"Alt+X", SDLK_x, KMOD_LALT, 0x2D00},
      {"Alt+1", SDLK_1, KMOD_LALT, 0x7800},
      {"Alt+0", SDLK_0, KMOD_LALT, 0x8100},
      {"Alt+=", SDLK_EQUALS, KMOD_LALT, 0x8300},
      {"Alt+, has no code", SDLK_COMMA, KMOD_LALT, std::nullopt},
      {"a shift key alone", SDLK_LSHIFT, KMOD_LSHIFT, std::nullopt},
      {"Caps Lock alone", SDLK_CAPSLOCK, KMOD_NONE, std::nullopt},
      {"Print Screen", SDLK_PRINTSCREEN, KMOD_NONE, std::nullopt},
  };
  for (const KeyCase& c : cases)
    EXPECT_EQ(show(bios_code_for_sdl_key(c.sym, c.mod)), show(c.code)) << c.what;
}

// One text event, as the string SDL delivers and the modifiers held at the time.
struct TextCase {
  const char* text;
  uint16_t mod;
  std::optional<uint16_t> code;
};

TEST(SdlKeys, TextInputGivesCharactersWithTheirScanCodes) {
  // The scan code is that of the key on a US keyboard and the low byte is the character itself, so
  // "1" and "!" share 0x02 and differ only in 0x31 and 0x21. The accented letter is two bytes in
  // UTF-8 and, like "ab" and the empty string, is not one character of that keyboard.
  const TextCase cases[] = {
      {"a", KMOD_NONE, 0x1E61},
      {"A", KMOD_LSHIFT, 0x1E41},
      {"A", KMOD_CAPS, 0x1E41},
      {"z", KMOD_NONE, 0x2C7A},
      {"1", KMOD_NONE, 0x0231},
      {"!", KMOD_LSHIFT, 0x0221},
      {"0", KMOD_NUM, 0x0B30},
      {" ", KMOD_NONE, 0x3920},
      {"?", KMOD_RSHIFT, 0x353F},
      {"~", KMOD_LSHIFT, 0x297E},
      {"@", KMOD_RALT, 0x0340},   // AltGr makes characters on many layouts
      {"a", KMOD_LCTRL, std::nullopt},   // the key-down event gave Ctrl+A
      {"a", KMOD_LALT, std::nullopt},    // the key-down event gave Alt+A
      {"\xc3\xa9", KMOD_NONE, std::nullopt},   // not a key of the US keyboard
      {"ab", KMOD_NONE, std::nullopt},   // composed text of two characters
      {"", KMOD_NONE, std::nullopt},
      {"\x7f", KMOD_NONE, std::nullopt},
  };
  for (const TextCase& c : cases)
    EXPECT_EQ(show(bios_code_for_sdl_text(c.text, c.mod)), show(c.code)) << '"' << c.text << "\" mod " << c.mod;
  // A null pointer is treated as no text, not read.
  EXPECT_FALSE(bios_code_for_sdl_text(nullptr, KMOD_NONE));
}

// Every printing character reaches the program once: either from text input
// or from the key-down event, never both and never neither.
TEST(SdlKeys, EachPrintingKeyIsDeliveredExactlyOnce) {
  // One modifier from each group that changes the route: none and Shift go by text input, Ctrl and
  // Alt by the key-down event.
  const uint16_t mods[] = {KMOD_NONE, KMOD_LSHIFT, KMOD_LCTRL, KMOD_LALT};
  for (char c = 'a'; c <= 'z'; ++c) {
    for (uint16_t mod : mods) {
      // Shift alone makes a capital. With Ctrl or Alt the plain letter is offered as text too, as
      // if SDL had sent both events, to prove that the text side then drops it.
      const char shifted = (mod & KMOD_SHIFT) ? static_cast<char>(c - 'a' + 'A') : c;
      const char text[2] = {shifted, '\0'};
      // SDL's key codes for letters are their lower-case ASCII values, and stay so with Shift
      // held, so c is passed unshifted.
      const bool from_key = bios_code_for_sdl_key(static_cast<SDL_Keycode>(c), mod).has_value();
      const bool from_text = bios_code_for_sdl_text(text, mod).has_value();
      // Two flags that differ mean exactly one route delivered the letter: a plain "a" gives only
      // 0x1E61 from text, Ctrl+A only 0x1E01 from the key.
      EXPECT_NE(from_key, from_text) << c << " mod " << mod;
    }
  }
}

}  // namespace
}  // namespace machine
