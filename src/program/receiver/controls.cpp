#include "receiver/controls.h"

#include <cstdio>
#include <cstring>

#include "common/keys.h"
#include "common/platform.h"
#include "common/settings.h"
#include "receiver/picture.h"
#include "shell/program.h"
#include "soundcard/mixer.h"
#include "transmitter/transmit_screen.h"

int16_t mix = 0;
char opstring[80];
char str[83];

namespace {
constexpr uint16_t mixer_address = 0x4;
constexpr uint16_t mixer_data = 0x5;
constexpr uint8_t mic_level_reg = 0x3A;   // level in bits 7..3, 2 dB a step
constexpr uint8_t mic_agc_reg = 0x43;     // bit 0: 0 AGC on, 1 off

constexpr int16_t type_ahead_max = 319;

// The microphone level straight through the mixer's two ports.
void writemicgain() {
  outportb(iobase + mixer_address, mic_level_reg);
  outportb(iobase + mixer_data, gainreg(mgain));
}

// A typed-ahead character's cell: 80 to a row of 8 pixels, rows 10 apart from y = 330.
int cellx(int16_t p) { return (p % 80) * 8; }
int celly(int16_t p) { return 330 + (p / 80) * 10; }

// Beside "Type Ahead Buffer :": shown when a key finds the buffer full,
// gone when Backspace makes room again.
constexpr int full_x = 160, full_y = 320;
constexpr char full_note[] = "full";

void typeahead(uint16_t key) {
  const uint8_t c = static_cast<uint8_t>(key & 0xFF);
  savex = static_cast<int16_t>(bgi::getx());
  savey = static_cast<int16_t>(bgi::gety());
  if (c == 8) {
    // Backspace also works in a full buffer: that is when it is wanted.
    if (tacount != 0) {
      if (tacount >= type_ahead_max) {
        bgi::setviewport(full_x, full_y, full_x + 8 * (sizeof full_note - 1) - 1, full_y + 7, 1);
        bgi::clearviewport();
      }
      tacount--;
      type_ahead[tacount] = 0;
      const int x = cellx(tacount);
      const int y = celly(tacount);
      // The last cell of a row reaches past the screen's right edge; a library that
      // refuses such a viewport would clear the scope instead. Stop at x = 639.
      bgi::setviewport(x, y, x + 10 > 639 ? 639 : x + 10, y + 10, 1);
      bgi::clearviewport();
    }
  } else if (c >= 32 && c <= 126) {
    bgi::setviewport(0, 0, 639, 479, 1);
    bgi::setcolor(15);
    if (tacount >= type_ahead_max) {
      // The key is refused, and the screen says why.
      bgi::outtextxy(full_x, full_y, full_note);
    } else {
      type_ahead[tacount] = static_cast<char>(c);
      ts[0] = static_cast<char>(c);
      bgi::outtextxy(cellx(tacount), celly(tacount), ts);
      tacount++;
    }
  }
  bgi::setviewport(1, 1, 127, 127, 1);
  bgi::moveto(savex, savey);
}
}  // namespace

void controls_load() {
  mix = 0;
  std::memset(opstring, 0, sizeof opstring);
  std::memset(str, 0, sizeof str);
}

void rxkey(uint16_t key) {
  switch (key) {
    case key_escape: cont = 2; break;
    case key_f2:
      dubble ^= 1;
      cont = 1;
      break;
    case key_f3:
      if (sens_level < 6) sens_level++;
      cont = 1;
      break;
    case key_f4:
      if (sens_level > 1) sens_level--;
      cont = 1;
      break;
    case key_f5:
      mix = static_cast<int16_t>((mixerread(mic_agc_reg) & 1) ^ 1);
      mixerwrite(mic_agc_reg, static_cast<uint8_t>(mix));
      cont = 1;
      break;
    case key_f6:
      grey = static_cast<int16_t>(~grey);
      if (grey == -1) {
        greypal();   // the colours change at once; nothing is redrawn
      } else {
        setupgraph();
        cont = 1;
      }
      break;
    case key_f7:
      if (threshold < 50) threshold++;
      cont = 1;
      break;
    case key_f8:
      if (threshold > 1) threshold--;
      cont = 1;
      break;
    case key_f10:
      bgi::closegraph();
      hellschtx();
      setupgraph();
      cont = 1;
      break;
    case key_left:
      mgain = gainstep(mgain, 0);
      writemicgain();
      cont = 1;
      break;
    case key_right:
      mgain = gainstep(mgain, 1);
      writemicgain();
      cont = 1;
      break;
    default: typeahead(key); break;
  }
}

void hellschtitle() {
  bgi::setcolor(15);
  bgi::outtextxy(150, 1, "Q 9 Z Z X  F E L D H E L L  P R O G R A M  (v 1.2)");
  bgi::outtextxy(150, 50, "<Right Arrow> to increase input gain");
  bgi::outtextxy(150, 60, "<Left Arrow> to decrease input gain");
  bgi::outtextxy(150, 70, "<ESC> to Quit Program");

  outportb(iobase + mixer_address, mic_level_reg);
  mgain = gainword(inportb(iobase + mixer_data));
  // The sign goes with the number: 0 dB is "0 dB", not "-0 dB".
  std::snprintf(str, sizeof str, "Mic Gain = %i dB ", mgain - 62);
  bgi::outtextxy(500, 50, str);
  std::snprintf(str, sizeof str, "Threshold  = %i", threshold);
  bgi::outtextxy(500, 60, str);
  bgi::outtextxy(500, 70, (mixerread(mic_agc_reg) & 1) == 0 ? "AGC is ON" : "AGC is OFF");
  bgi::outtextxy(500, 80, dubble == 1 ? "Slow Speed" : "Ordinary Speed");
  std::snprintf(str, sizeof str, "Sensitivity = %i", sens_level);
  bgi::outtextxy(500, 90, str);

  bgi::outtextxy(0, 320, "Type Ahead Buffer :");
  bgi::outtextxy(0, 380, "Function keys :");
  bgi::outtextxy(0, 390, "F1      F2      F3      F4      F5      F6      F7      F8      F9      F10");
  bgi::outtextxy(0, 405, "        Toggle  Raise   Lower   Toggle  Toggle  Raise   Lower           Go To");
  bgi::outtextxy(0, 415, "        Speed    Sensitivity    SB16    Colour    Threshold             Transmit");
  std::snprintf(opstring, sizeof opstring, "%-74s", "        Normal                  AGC     /Grey");
  bgi::outtextxy(0, 425, opstring);
  std::snprintf(opstring, sizeof opstring, "%-74s", "        /Slow                   On/Off  Scale");
  bgi::outtextxy(0, 435, opstring);
}
