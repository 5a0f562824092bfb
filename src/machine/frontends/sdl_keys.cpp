#include "machine/frontends/sdl_keys.h"

#include <SDL_keyboard.h>

#include "machine/devices/keyboard/bios_keys.h"

namespace machine {

namespace {
// Keys without a character: their code in each shift state, 0 where the
// BIOS keyboard service reports nothing.
struct SpecialKey {
  SDL_Keycode sym;
  uint16_t plain, shift, ctrl, alt;
};
constexpr SpecialKey special_keys[] = {
    {SDLK_ESCAPE, 0x011B, 0x011B, 0x011B, 0},
    {SDLK_RETURN, 0x1C0D, 0x1C0D, 0x1C0A, 0},
    {SDLK_KP_ENTER, 0x1C0D, 0x1C0D, 0x1C0A, 0},
    {SDLK_BACKSPACE, 0x0E08, 0x0E08, 0x0E7F, 0},
    {SDLK_TAB, 0x0F09, 0x0F00, 0, 0},
    {SDLK_UP, 0x4800, 0x4800, 0, 0},
    {SDLK_DOWN, 0x5000, 0x5000, 0, 0},
    {SDLK_LEFT, 0x4B00, 0x4B00, 0x7300, 0},
    {SDLK_RIGHT, 0x4D00, 0x4D00, 0x7400, 0},
    {SDLK_HOME, 0x4700, 0x4700, 0x7700, 0},
    {SDLK_END, 0x4F00, 0x4F00, 0x7500, 0},
    {SDLK_PAGEUP, 0x4900, 0x4900, 0x8400, 0},
    {SDLK_PAGEDOWN, 0x5100, 0x5100, 0x7600, 0},
    {SDLK_INSERT, 0x5200, 0x5200, 0, 0},
    {SDLK_DELETE, 0x5300, 0x5300, 0, 0},
    {SDLK_F11, 0x8500, 0x8700, 0x8900, 0x8B00},
    {SDLK_F12, 0x8600, 0x8800, 0x8A00, 0x8C00},
};

// The keypad's digit keys with Num Lock off act as the editing keys.
struct KeypadKey {
  SDL_Keycode sym, acts_as;
};
constexpr KeypadKey keypad_keys[] = {
    {SDLK_KP_8, SDLK_UP},   {SDLK_KP_2, SDLK_DOWN},   {SDLK_KP_4, SDLK_LEFT},     {SDLK_KP_6, SDLK_RIGHT},
    {SDLK_KP_7, SDLK_HOME}, {SDLK_KP_1, SDLK_END},    {SDLK_KP_9, SDLK_PAGEUP},   {SDLK_KP_3, SDLK_PAGEDOWN},
    {SDLK_KP_0, SDLK_INSERT}, {SDLK_KP_PERIOD, SDLK_DELETE},
};

// F1..F10: the scan codes run in blocks of ten per shift state.
constexpr uint8_t function_key_first_scan[] = {0x3B, 0x54, 0x5E, 0x68};   // plain, Shift, Ctrl, Alt

uint16_t pick(const SpecialKey& k, KeyShift s) {
  switch (s) {
    case KeyShift::plain: return k.plain;
    case KeyShift::shift: return k.shift;
    case KeyShift::ctrl: return k.ctrl;
    case KeyShift::alt: return k.alt;
  }
  return 0;
}

std::optional<uint16_t> nonzero(uint16_t code) {
  if (code == 0) return std::nullopt;
  return code;
}

// Ctrl and Alt with a printing key (sym is its unshifted character).
std::optional<uint16_t> chord_code(char c, KeyShift s) {
  const std::optional<uint16_t> plain = bios_code_for_char(c);
  if (!plain) return std::nullopt;
  const uint16_t scan_high = static_cast<uint16_t>(*plain & 0xFF00);
  const bool letter = c >= 'a' && c <= 'z';
  if (s == KeyShift::ctrl) {
    if (letter) return static_cast<uint16_t>(scan_high | (c - 'a' + 1));
    switch (c) {
      case '2': return 0x0300;
      case '6': return 0x071E;
      case '-': return 0x0C1F;
      case '[': return 0x1A1B;
      case ']': return 0x1B1D;
      case '\\': return 0x2B1C;
      case ' ': return 0x3920;
      default: return std::nullopt;
    }
  }
  // Alt: letters give their scan code alone; the top row has codes of its own.
  if (letter) return scan_high;
  if (c >= '1' && c <= '9') return static_cast<uint16_t>((0x78 + (c - '1')) << 8);
  switch (c) {
    case '0': return 0x8100;
    case '-': return 0x8200;
    case '=': return 0x8300;
    case ' ': return 0x3920;
    default: return std::nullopt;
  }
}
}  // namespace

KeyShift key_shift_from_sdl(uint16_t sdl_mod, bool key_has_character) {
  const uint16_t alt_bits = key_has_character ? KMOD_LALT : KMOD_ALT;
  if (sdl_mod & alt_bits) return KeyShift::alt;
  if (sdl_mod & KMOD_CTRL) return KeyShift::ctrl;
  if (sdl_mod & KMOD_SHIFT) return KeyShift::shift;
  return KeyShift::plain;
}

std::optional<uint16_t> bios_code_for_sdl_key(SDL_Keycode sym, uint16_t sdl_mod) {
  if (sym >= SDLK_F1 && sym <= SDLK_F10) {
    const KeyShift s = key_shift_from_sdl(sdl_mod, false);
    const int n = sym - SDLK_F1;
    return static_cast<uint16_t>((function_key_first_scan[static_cast<int>(s)] + n) << 8);
  }
  for (const KeypadKey& k : keypad_keys) {
    if (sym != k.sym) continue;
    if (sdl_mod & KMOD_NUM) return std::nullopt;   // a digit: it comes as text
    sym = k.acts_as;
    break;
  }
  for (const SpecialKey& k : special_keys)
    if (sym == k.sym) return nonzero(pick(k, key_shift_from_sdl(sdl_mod, false)));
  if (sym >= 32 && sym <= 126) {
    const KeyShift s = key_shift_from_sdl(sdl_mod, true);
    if (s == KeyShift::plain || s == KeyShift::shift) return std::nullopt;   // text input gives it
    return chord_code(static_cast<char>(sym), s);
  }
  return std::nullopt;
}

std::optional<uint16_t> bios_code_for_sdl_text(const char* utf8, uint16_t sdl_mod) {
  if (utf8 == nullptr || utf8[0] == '\0' || utf8[1] != '\0') return std::nullopt;
  if (sdl_mod & (KMOD_CTRL | KMOD_LALT)) return std::nullopt;
  const char c = utf8[0];
  if (c < 32 || c > 126) return std::nullopt;
  return bios_code_for_char(c);
}

}  // namespace machine
