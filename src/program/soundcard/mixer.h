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

void mixer_load();
