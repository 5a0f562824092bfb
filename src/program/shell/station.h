#pragma once
// The station file CALLSIGN.TXT (the callsign and the push-to-talk port word)
// and the station step of start-up, which creates the file when it is missing
// and asks for the callsign while none is set.
#include <cstdint>

// Reads the station file into callsign and txmech, then sets comp.
void getcs();
// Writes callsign and txmech to the station file, then reads it back.
void savecs();
// The push-to-talk port that a port word names: 0 COM1, 1 COM2, 99 none.
int16_t portword(const char* word);
// Asks at the keyboard until a callsign of letters, digits and '/' is given.
void askcs();
// Start-up step 7: read or create the station file; ask for the callsign while it is "X".
void setupcs();

void station_load();
