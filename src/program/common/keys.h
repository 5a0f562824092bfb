#pragma once
// The BIOS key codes the program answers to (scan code in the high byte,
// character in the low byte), as its keyboard service returns them.
#include <cstdint>

constexpr uint16_t key_escape = 0x011B;
constexpr uint16_t key_f2 = 0x3C00;
constexpr uint16_t key_f3 = 0x3D00;
constexpr uint16_t key_f4 = 0x3E00;
constexpr uint16_t key_f5 = 0x3F00;
constexpr uint16_t key_f6 = 0x4000;
constexpr uint16_t key_f7 = 0x4100;
constexpr uint16_t key_f8 = 0x4200;
constexpr uint16_t key_f10 = 0x4400;
constexpr uint16_t key_left = 0x4B00;
constexpr uint16_t key_right = 0x4D00;
