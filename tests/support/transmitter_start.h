#pragma once
// The transmit screen's start as tests drive it: the program loaded, the
// synthesizer voiced, the card's mixer saved and set to the program's levels,
// and `handler` on the timer's channel 0 at the conversion rate.
#include "shell/program.h"
#include "soundcard/fm.h"
#include "soundcard/mixer.h"
#include "timing/timer.h"

inline void start_transmitter(TimerHandler handler) {
  program_load();
  fm_setup();
  save_sb16_paras(sb16paras);
  setup_sb16_paras();
  GRABTIMER();
  SETTIMERHANDLER(0, 2450, handler);
}
