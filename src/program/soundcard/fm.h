#pragma once
// The FM synthesizer's OPL2 register set at ports 0x388/0x389: detection,
// reset, voices, and single tones on a channel given in hertz and volume.
#include <cstdint>

// A voice: each byte goes unchanged into one register. In each pair [0] is
// the channel's modulator operator and [1] its carrier.
struct PATCH {
  uint8_t chars[2];    // 0x20+slot: tremolo, vibrato, sustain, key-scale rate, multiplier
  uint8_t ksl_lev[2];  // 0x40+slot: key-scale level, attenuation (0 loudest)
  uint8_t att_dec[2];  // 0x60+slot: attack rate, decay rate
  uint8_t sus_rel[2];  // 0x80+slot: sustain level, release rate
  uint8_t wav_sel[2];  // 0xE0+slot: waveform
  uint8_t fb_conn;     // 0xC0+channel: feedback, connection
};

// What each channel 0..7 holds of its voice, and its last 0xB0 value.
extern uint8_t fm_mod_chars[8];
extern uint8_t fm_car_chars[8];
extern uint8_t fm_car_ksl[8];
extern uint8_t fm_rB0[8];

void fm_set_reg(int16_t reg, uint8_t value);
void fm_set_op_reg(int16_t reg_base, int16_t ch, int16_t op, uint8_t value);
void fm_set_ch_reg(int16_t reg_base, int16_t ch, uint8_t value);
uint16_t fm_get_block_fnum(int16_t freq);

int16_t FM_DETECT();
void FM_RESET();
void FM_LOAD_PATCH(int16_t ch, const PATCH* patch);
int16_t FM_PLAY_TONE(int16_t ch, int16_t freq, int16_t vol);
void FM_STOP_TONE(int16_t ch);
const PATCH* FM_GET_PATCH_SINE();
const PATCH* FM_GET_PATCH_PIANO();

// Start-up: detect, reset and load the sine voice into channels 0..6, or say
// that no synthesizer answers and wait for a key.
void fm_setup();

void fm_load();
