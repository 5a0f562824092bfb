#pragma once
// The column encoder and the half-pixel queue between the transmit loop
// (writer) and the keying handler (reader).
#include <cstdint>

#include "transmitter/font.h"

extern int8_t inword[2048];   // the ring of half-pixels, 0 tone off, 1 tone on
extern int16_t lacount;       // write count, runs freely mod 65536; only transchar changes it
extern int16_t lbcount;       // read count, runs freely mod 65536; only txsampler changes it
extern letel tmplet;          // the glyph being encoded

// Appends the half-pixels of one character (32..127) to the queue; other codes
// queue nothing. Does not look at the backlog: pacing is the caller's job.
void transchar(uint8_t c);

void encoder_load();
