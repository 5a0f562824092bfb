/*
 * Finds the card's base port, then carries samples from the timer interrupt to the receive loop
 * through a 4096-byte ring. initdsp comes first, because the other port accesses use the iobase it
 * leaves. During capture rxsampler moves only outbuf and getdat only inbuf; equal indices mean an
 * empty ring.
 */
#include "soundcard/dsp.h"

#include <cstring>

#include "common/platform.h"
#include "common/settings.h"

uint16_t ra = 0;
uint8_t indat[4096];
int16_t outbuf = 0;
int16_t inbuf = 0;

namespace {
constexpr uint16_t dsp_reset = 0x6;
constexpr uint16_t dsp_read_data = 0xA;
constexpr uint16_t dsp_write = 0xC;
constexpr uint16_t dsp_read_status = 0xE;
constexpr uint8_t reset_answer = 0xAA;
constexpr uint8_t direct_input = 0x20;
constexpr uint16_t wait_count = 65000;
}  // namespace

void dsp_load() {
  ra = 0;
  std::memset(indat, 0, sizeof indat);
  outbuf = inbuf = 0;
}

void initdsp() {
  bool found = false;
  iobase = 0x220;
  // Tries 0x220, 0x240, 0x260 and 0x280; a base that reads 0xFF is skipped as unoccupied.
  while (iobase <= 0x280) {
    if (inportb(iobase) != 0xFF) {
      outportb(iobase + dsp_reset, 1);
      for (ra = 0; ra < wait_count; ra++) {
      }
      outportb(iobase + dsp_reset, 0);
      for (ra = 0; ra < wait_count; ra++) {
        if ((inportb(iobase + dsp_read_status) & 0x80) && inportb(iobase + dsp_read_data) == reset_answer) {
          found = true;
          break;
        }
      }
      if (found) break;
    }
    iobase += 0x20;
  }
  if (!found) {
    dos::printf("Sound Blaster not detected\n");
    dos::printf("Hit any key to exit");
    dos::getch();
    dos::exit(1);
  }
}

void dspwrite(uint8_t c) {
  // Bit 7 stays set while the DSP cannot take another byte.
  while (inportb(iobase + dsp_write) & 0x80) {
  }
  outportb(iobase + dsp_write, c);
}

uint8_t dspread() {
  while (!(inportb(iobase + dsp_read_status) & 0x80)) {
  }
  return inportb(iobase + dsp_read_data);
}

void rxsampler() {
  dspwrite(direct_input);
  indat[outbuf] = dspread();   // the sample is stored before the slot counts as filled
  // The mask wraps the index, 4095 + 1 = 4096 giving 0, which needs a power-of-two ring size.
  outbuf = static_cast<int16_t>((outbuf + 1) & 0xFFF);
}

int16_t getdat() {
  // Reception waits here, and only a key ends it: once the recording is
  // over, the run may end in this wait.
  while (inbuf == outbuf) dos::idle_awaiting_input();
  const uint8_t sample = indat[inbuf];
  inbuf = static_cast<int16_t>((inbuf + 1) & 0xFFF);
  return sample;
}
