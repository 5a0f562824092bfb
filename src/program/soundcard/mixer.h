#pragma once
// The card's mixer: register access through the address and data ports, the
// save at start-up and the restore at the end, and the start-up settings.
#include <cstdint>

extern uint8_t sb16paras[24];   // registers 0x30..0x47 as found at start-up

void mixerwrite(uint8_t addr, uint8_t dat);
uint8_t mixerread(uint8_t addr);
void save_sb16_paras(uint8_t* paras);
void restore_sb16_paras(const uint8_t* paras);
// The twelve start-up writes: input paths, AGC off, tone controls, FM and master levels.
void setup_sb16_paras();

// The gain word of a level register: 2 x the level in bits 7..3, an even
// number 0..62, so that 62 - g is the attenuation in dB.
int16_t gainword(uint8_t reg);
// The register value of a gain word.
uint8_t gainreg(int16_t g);
// The gain word one step (2 dB) up or down; it stops at 0 (-62 dB) and 62 (0 dB).
int16_t gainstep(int16_t g, int16_t up);

void mixer_load();
