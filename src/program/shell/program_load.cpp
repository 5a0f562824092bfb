/*
 * Gives the program's globals their load-time values through one load call per module, so a
 * repeated run does not start from what the last one left.
 */
#include "common/settings.h"
#include "receiver/controls.h"
#include "receiver/detector.h"
#include "receiver/picture.h"
#include "shell/program.h"
#include "shell/station.h"
#include "soundcard/dsp.h"
#include "soundcard/mixer.h"
#include "soundcard/fm.h"
#include "timing/timer.h"
#include "transmitter/cwid.h"
#include "transmitter/encoder.h"
#include "transmitter/keying.h"
#include "transmitter/transmit_screen.h"

// Declared here because program.h does not; main.cpp defines it.
void shell_load();

void program_load() {
  reset_settings();
  timer_load();
  dsp_load();
  shell_load();
  station_load();
  detector_load();
  picture_load();
  controls_load();
  mixer_load();
  fm_load();
  encoder_load();
  keying_load();
  cwid_load();
  transmit_load();
}
