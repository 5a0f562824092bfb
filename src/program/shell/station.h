#pragma once
// The station file CALLSIGN.TXT (the callsign and the push-to-talk port word)
// and the station step of start-up, which creates the file when it is missing
// and asks for the callsign while none is set.
#include <cstdint>

// Reads the station file into callsign and txmech, upper-cased, then sets
// comp. A callsign that the prompt would refuse is taken as none ("X").
void getcs();
// Writes callsign and txmech to the station file, then reads it back. A file
// that is there but cannot be read is left as it is.
void savecs();
// The push-to-talk port that a port word names, in any case: 0 COM1, 1 COM2, 99 none.
int16_t portword(const char* word);
// Asks at the keyboard until a callsign of letters, digits and '/' is given.
void askcs();
// Start-up step 7: read or create the station file; ask for the callsign while it is "X".
void setupcs();

// The callsign rule of the prompt, also for one given from outside the
// program: upcase() turns a word to upper case in place; goodcall() tells
// whether it is 1 to 9 digits, letters A-Z or '/'.
void upcase(char* word);
bool goodcall(const char* word);

void station_load();
