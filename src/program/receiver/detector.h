#pragma once
// The tone detector: a 100-tap band-pass for the 850 Hz tone on every sample,
// a squared measure of its output summed over ten samples, divided by the
// sensitivity divisor into one level of the picture.
#include <cstdint>

extern float zz2[100];        // delay line: [0] newest sample, [k] k sample periods older
extern const float h2[100];   // filter coefficients, symmetric
extern float temp;            // filter output of the current sample
extern int32_t store;         // energy sum of the current pixel
extern int16_t count;         // samples summed into the current pixel, 0..9
extern float sens_denom;      // divisor of the level

// sens_denom from sens_level (512 at step 1 down to 16 at step 6); any other
// step leaves the divisor of the previous pass in force.
void choosedenom();
// A new pixel: a partly summed one is dropped.
void resetpixel();
// One sample x (0..255). Returns 1 and the pixel's level in *level on every
// tenth call, else 0.
int16_t detect(int16_t x, int16_t* level);
// Moves the delay line one place older (one overlapping block move of movesize bytes).
void shiftline();

void detector_load();
