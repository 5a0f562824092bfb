#include "soundcard/mixer.h"

#include <cstring>

#include "common/platform.h"
#include "common/settings.h"

uint8_t sb16paras[24];

namespace {
constexpr uint16_t mixer_address = 0x4;
constexpr uint16_t mixer_data = 0x5;
constexpr uint8_t first_saved = 0x30;
constexpr int16_t gain_top = 62;   // level 31, 0 dB
constexpr int16_t gain_step = 2;   // one level, 2 dB

struct MixerSetting {
  uint8_t reg, value;
};
// Register map (levels are 5 bits in bits 7..3, 2 dB a step, 31 = 0 dB):
//   0x3C output switches   0x3D/0x3E left/right input switches   0x43 bit 0: mic AGC off
//   0x44/0x45 treble       0x46/0x47 bass (bits 7..4)            0x34/0x35 FM, 0x30/0x31 master
constexpr MixerSetting startup_settings[12] = {
    {0x3C, 0x00},   // no input reaches the output
    {0x3D, 0x19},   // left sampling channel: microphone, line left and right
    {0x3E, 0x19},   // right sampling channel: the same
    {0x43, 0x01},   // microphone AGC off
    {0x44, 0x00},   // treble left: strongest cut
    {0x45, 0x00},   // treble right
    {0x46, 0xF0},   // bass left: strongest boost
    {0x47, 0xF0},   // bass right
    {0x34, 0xD0},   // FM left: -10 dB
    {0x35, 0xD0},   // FM right
    {0x30, 0xD0},   // master left: -10 dB
    {0x31, 0xD0},   // master right
};
}  // namespace

void mixer_load() { std::memset(sb16paras, 0, sizeof sb16paras); }

void mixerwrite(uint8_t addr, uint8_t dat) {
  outportb(iobase + mixer_address, addr);
  outportb(iobase + mixer_data, dat);
}

uint8_t mixerread(uint8_t addr) {
  outportb(iobase + mixer_address, addr);
  return inportb(iobase + mixer_data);
}

void save_sb16_paras(uint8_t* paras) {
  for (int16_t n = 0; n < 24; n++) paras[n] = mixerread(static_cast<uint8_t>(first_saved + n));
}

void restore_sb16_paras(const uint8_t* paras) {
  for (int16_t n = 0; n < 24; n++) mixerwrite(static_cast<uint8_t>(first_saved + n), paras[n]);
}

void setup_sb16_paras() {
  for (const MixerSetting& s : startup_settings) mixerwrite(s.reg, s.value);
}

int16_t gainword(uint8_t reg) { return static_cast<int16_t>((reg >> 2) & 0x3E); }

uint8_t gainreg(int16_t g) { return static_cast<uint8_t>((g * 4) & 0xF8); }

// No wrap at the ends: one step past 0 dB to -62 dB, or back, would be a
// 62 dB jump of the transmitter's drive or of the receiver's input.
int16_t gainstep(int16_t g, int16_t up) {
  int16_t next = static_cast<int16_t>(up ? g + gain_step : g - gain_step);
  if (next < 0) next = 0;
  if (next > gain_top) next = gain_top;
  return static_cast<int16_t>(next & 0x3E);
}
