#pragma once
// The sound card's DSP: detection at start-up, and direct-mode sampling from
// the timer interrupt into the sample ring that the receive loop drains.
#include <cstdint>

extern uint16_t ra;              // detection's busy-wait and attempt counter
extern uint8_t indat[4096];      // the sample ring
extern int16_t outbuf;           // next slot the producer fills (written by rxsampler)
extern int16_t inbuf;            // next slot the consumer reads (written by getdat)

void initdsp();
void dspwrite(uint8_t c);
uint8_t dspread();
void rxsampler();
int16_t getdat();

void dsp_load();
