#pragma once
// The CW identification: "DE " and the callsign in Morse on the FM tone, timed
// with the run time's millisecond wait while the timer is given back; and the
// transmit screen's text window.
#include <cstdint>

// The Morse table, indexed by character code - 44 (',' to 'Z'): the elements
// of a character are bits length-1 down to 0 of its letts entry, a set bit a
// dash, a clear bit a dot.
extern const int8_t letts[47];
extern const int16_t length[47];

// Sends "DE " and the callsign, then installs the keying handler again.
void cwid();
// Rows 20..23 over the full width as the current text window, cyan, cleared, white text.
void morsewind();

void cwid_load();
