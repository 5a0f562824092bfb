#pragma once
// The graphics screen of reception: the mode with the program's palettes, the
// scope trace and the double-copy Hell picture that scrolls line by line.
#include <cstdint>

#include "common/platform.h"

extern int16_t horz;    // picture column, 0..627
extern int16_t vert;    // picture row of copy A, 314 down to 301
extern int16_t i;       // scope x, 1..127
extern int16_t savex;   // scope pen saved around the picture painting and the type-ahead echo
extern int16_t savey;
extern bgi::palettetype newpalette;   // the program palette
extern bgi::palettetype oldpalette;   // the palette the latest mode set came up with
extern int g_driver;                  // VGA
extern int g_mode;                    // VGAHI

// Opens 640x480 with 16 colours and the program's palettes: -1 when open, 0 when it failed.
int16_t setupgraph();
// Grey scale: colour index n shows grey 4n + 3 of 63.
void greypal();
// The scope's box, threshold line (colour 7) and zero line (colour 15).
void scopeframe();
// One level: a step of the scope trace and one pixel in both copies of the picture.
void paint(int16_t level);

void picture_load();
