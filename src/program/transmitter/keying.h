#pragma once
// The keying handler: run from timer channel 0 at 2450 Hz, it sends one
// queued half-pixel every tenth call (245 a second) by switching the FM tone.
#include <cstdint>

extern int16_t txdecim;   // the divider's call counter, 0..9
extern int16_t tone_on;   // 1 while this handler has the tone on

void txsampler();

void keying_load();
