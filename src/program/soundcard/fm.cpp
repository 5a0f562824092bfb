#include "soundcard/fm.h"

#include <cstring>

#include "common/platform.h"

uint8_t fm_mod_chars[8];
uint8_t fm_car_chars[8];
uint8_t fm_car_ksl[8];
uint8_t fm_rB0[8];

namespace {
constexpr uint16_t fm_address = 0x388;   // write: register number; read: status
constexpr uint16_t fm_data = 0x389;
constexpr int16_t wait_after_register = 6;
constexpr int16_t wait_after_value = 35;
constexpr int16_t timer1_wait = 125;     // 0xFF preset runs out after 80 us
constexpr int16_t channel_memory = 8;
constexpr uint16_t no_fit = 0xFFFF;
constexpr uint16_t key_on = 0x2000;      // bit 5 of register 0xB0

// Pure sine: the modulator is silent (multiplier 0, attenuation 63); the
// carrier has multiplier 1, a sustained envelope and full level.
const PATCH sine = {{0x00, 0x21}, {0x3F, 0x00}, {0x00, 0xDF}, {0x00, 0x0E}, {0x00, 0x00}, 0x00};
const PATCH piano = {{0x11, 0x21}, {0x90, 0x00}, {0x82, 0xF2}, {0x02, 0x73}, {0x00, 0x00}, 0x0A};

// Operator slot of a channel's modulator; the carrier is 3 slots on.
int16_t modulator_slot(int16_t ch) {
  if (ch < 3) return ch;
  if (ch < 6) return static_cast<int16_t>(ch + 5);
  return static_cast<int16_t>(ch + 10);
}

bool has_memory(int16_t ch) { return ch >= 0 && ch < channel_memory; }
}  // namespace

void fm_load() {
  std::memset(fm_mod_chars, 0, sizeof fm_mod_chars);
  std::memset(fm_car_chars, 0, sizeof fm_car_chars);
  std::memset(fm_car_ksl, 0, sizeof fm_car_ksl);
  std::memset(fm_rB0, 0, sizeof fm_rB0);
}

void fm_set_reg(int16_t reg, uint8_t value) {
  outportb(fm_address, static_cast<uint8_t>(reg & 0xFF));
  for (int16_t n = 0; n < wait_after_register; n++) inportb(fm_address);
  outportb(fm_data, value);
  for (int16_t n = 0; n < wait_after_value; n++) inportb(fm_address);
}

void fm_set_op_reg(int16_t reg_base, int16_t ch, int16_t op, uint8_t value) {
  int16_t slot = modulator_slot(ch);
  if (op != 0) slot = static_cast<int16_t>(slot + 3);
  fm_set_reg(static_cast<int16_t>(reg_base + slot), value);
}

void fm_set_ch_reg(int16_t reg_base, int16_t ch, uint8_t value) {
  fm_set_reg(static_cast<int16_t>(reg_base + ch), value);
}

int16_t FM_DETECT() {
  fm_set_reg(4, 0x60);   // mask both timers
  fm_set_reg(4, 0x80);   // reset the flags
  const uint8_t status1 = inportb(fm_address);
  fm_set_reg(2, 0xFF);   // timer 1 preset
  fm_set_reg(4, 0x21);   // start timer 1, mask timer 2
  for (int16_t n = 0; n < timer1_wait; n++) inportb(fm_address);
  const uint8_t status2 = inportb(fm_address);
  fm_set_reg(4, 0x60);
  fm_set_reg(4, 0x80);
  return ((status1 & 0xE0) == 0x00 && (status2 & 0xE0) == 0xC0) ? 1 : 0;
}

void FM_RESET() {
  for (int16_t reg = 0x01; reg <= 0xF5; reg++) fm_set_reg(reg, 0);
  fm_set_reg(1, 0x20);   // allow waveform selection
}

void FM_LOAD_PATCH(int16_t ch, const PATCH* patch) {
  if (!has_memory(ch)) return;
  fm_set_op_reg(0x20, ch, 0, patch->chars[0]);
  fm_set_op_reg(0x20, ch, 1, patch->chars[1]);
  fm_set_op_reg(0x40, ch, 0, patch->ksl_lev[0]);
  fm_set_op_reg(0x40, ch, 1, patch->ksl_lev[1]);
  fm_set_op_reg(0x60, ch, 0, patch->att_dec[0]);
  fm_set_op_reg(0x60, ch, 1, patch->att_dec[1]);
  fm_set_op_reg(0x80, ch, 0, patch->sus_rel[0]);
  fm_set_op_reg(0x80, ch, 1, patch->sus_rel[1]);
  fm_set_op_reg(0xE0, ch, 0, patch->wav_sel[0]);
  fm_set_op_reg(0xE0, ch, 1, patch->wav_sel[1]);
  fm_set_ch_reg(0xC0, ch, patch->fb_conn);
  fm_car_ksl[ch] = patch->ksl_lev[1];
  fm_mod_chars[ch] = patch->chars[0];
  fm_car_chars[ch] = patch->chars[1];
}

// F-number = freq * 2^20 / 50000 halved into a 10-bit field, the halvings
// counted as the block (bits 10-12).
uint16_t fm_get_block_fnum(int16_t freq) {
  uint32_t f_num = (static_cast<uint32_t>(static_cast<uint16_t>(freq)) << 16) / 3125u;
  uint16_t block = 0;
  while (f_num >= 1024 && block < 8) {
    block++;
    f_num /= 2;
  }
  if (block == 8) return no_fit;
  return static_cast<uint16_t>(block * 1024 + f_num);
}

int16_t FM_PLAY_TONE(int16_t ch, int16_t freq, int16_t vol) {
  if (!has_memory(ch)) return 0;
  // Divide the frequency until it fits, and raise both multipliers to match.
  uint16_t block_fnum = no_fit;
  int16_t mult = 1;
  for (; mult <= 8; mult = static_cast<int16_t>(mult * 2)) {
    block_fnum = fm_get_block_fnum(static_cast<int16_t>(freq / mult));
    if (block_fnum != no_fit) break;
  }
  const int16_t m_mult = static_cast<int16_t>((fm_mod_chars[ch] & 0x0F) * mult);
  const int16_t c_mult = static_cast<int16_t>((fm_car_chars[ch] & 0x0F) * mult);
  if (block_fnum == no_fit || m_mult > 15 || c_mult > 15) return 0;

  const uint8_t r20m = static_cast<uint8_t>((fm_mod_chars[ch] & 0xF0) | m_mult);
  const uint8_t r20c = static_cast<uint8_t>((fm_car_chars[ch] & 0xF0) | c_mult);
  const uint8_t r40c = static_cast<uint8_t>((fm_car_ksl[ch] & 0xC0) | ((63 - vol) & 0x3F));

  // Register 0xB0:
  //   --x----- key on
  //   ---xxx-- block
  //   ------xx F-number bits 8-9
  block_fnum = static_cast<uint16_t>(block_fnum | key_on);
  const uint8_t rA0 = static_cast<uint8_t>(block_fnum & 0xFF);
  const uint8_t rB0 = static_cast<uint8_t>(block_fnum >> 8);
  fm_rB0[ch] = rB0;

  fm_set_op_reg(0x20, ch, 0, r20m);
  fm_set_op_reg(0x20, ch, 1, r20c);
  fm_set_op_reg(0x40, ch, 1, r40c);
  fm_set_ch_reg(0xA0, ch, rA0);
  fm_set_ch_reg(0xB0, ch, rB0);
  return 1;
}

// Key off with block and F-number kept, so the release sounds at the same pitch.
void FM_STOP_TONE(int16_t ch) {
  if (!has_memory(ch)) return;
  fm_set_ch_reg(0xB0, ch, static_cast<uint8_t>(fm_rB0[ch] & 0xDF));
}

const PATCH* FM_GET_PATCH_SINE() { return &sine; }
const PATCH* FM_GET_PATCH_PIANO() { return &piano; }

void fm_setup() {
  if (FM_DETECT() == 0) {
    dos::printf("ERROR: FM not detected \n");
    dos::printf("Press any key to return");
    dos::getch();
    return;
  }
  FM_RESET();
  for (int16_t ch = 0; ch <= 6; ch++) FM_LOAD_PATCH(ch, FM_GET_PATCH_SINE());
}
