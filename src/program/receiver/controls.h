#pragma once
// The receive keys and the status panel.
#include <cstdint>

extern int16_t mix;         // the new value of the microphone AGC register
extern char opstring[80];   // panel line buffers
extern char str[83];

// One key code from the BIOS keyboard service: changes settings, the mixer or
// the type-ahead text, and sets cont (1 redraw the panel, 2 end) where it asks for it.
void rxkey(uint16_t key);
// The status panel: title, settings read from the mixer, the key legend.
void hellschtitle();

void controls_load();
