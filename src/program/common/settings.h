#pragma once
// Settings shared by several subsystems. Changed from the keyboard, they
// last for the run; none is stored on disk.
#include <cstdint>

extern int16_t sens_level;     // receive sensitivity step 1..6
extern int16_t threshold;      // receive picture threshold
extern int16_t grey;           // -1 grey-scale palette, 0 colour palette
extern int16_t dubble;         // 1 slow transmit speed, 0 ordinary
extern int16_t mgain;          // microphone level: twice the 5-bit level of mixer register 0x3A
extern char callsign[10];      // station callsign; "X" means not set
extern char txmech[5];         // push-to-talk port word from the station file
extern int16_t comp;           // push-to-talk port: 0 COM1, 1 COM2, 99 none
extern uint16_t iobase;        // base port of the sound card
extern char type_ahead[321];   // text typed ahead in reception
extern int16_t tacount;        // its length

// Puts every shared setting back to its start value (a new program run).
void reset_settings();
