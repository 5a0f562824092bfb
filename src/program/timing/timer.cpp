#include "timing/timer.h"

#include "common/platform.h"

TChannel Channels[5];
uint16_t TicksPerClk = 0;
uint16_t CurrentTicks = 0;
TimerHandler Save08 = nullptr;

namespace {
constexpr uint32_t timer_input_hz = 1193181;
constexpr uint16_t pit_command = 0x43;
constexpr uint16_t pit_counter0 = 0x40;
constexpr uint16_t pit_counter2 = 0x42;
constexpr uint16_t speaker_port = 0x61;
constexpr uint16_t pic_command = 0x20;
constexpr uint8_t end_of_interrupt = 0x20;
constexpr int channel_count = 5;
}  // namespace

void timer_load() {
  for (TChannel& c : Channels) c = TChannel{nullptr, 0, 0};
  TicksPerClk = 0;
  CurrentTicks = 0;
  Save08 = nullptr;
}

uint16_t COMPUTEDELAY(uint16_t TpS) {
  if (TpS <= 18) return 0;
  return static_cast<uint16_t>(timer_input_hz / TpS);
}

void SETTIMERDELAY(uint16_t TDelay) {
  disable();
  outportb(pit_command, 0x36);   // counter 0, low then high byte, mode 3, binary
  outportb(pit_counter0, static_cast<uint8_t>(TDelay & 0xFF));
  outportb(pit_counter0, static_cast<uint8_t>(TDelay >> 8));
  enable();
}

void SETTIMERSPEED(uint16_t TpS) {
  CurrentTicks = 0;
  TicksPerClk = COMPUTEDELAY(TpS);
  SETTIMERDELAY(TicksPerClk);
}

void internalHandler() {
  // First pass: every channel with a rate counts down by one interrupt period.
  for (int c = 0; c < channel_count; ++c) {
    TChannel& ch = Channels[c];
    if (ch.cRate == 0) continue;
    const uint16_t before = ch.cTicks;
    ch.cTicks = static_cast<uint16_t>(ch.cTicks - TicksPerClk);
    if (before > TicksPerClk) continue;
    ch.cTicks = static_cast<uint16_t>(ch.cTicks + ch.cRate);   // carry the overshoot
    if (ch.cHandler) ch.cHandler();
  }
  if (TicksPerClk != 0) {
    const uint32_t sum = static_cast<uint32_t>(CurrentTicks) + TicksPerClk;
    CurrentTicks = static_cast<uint16_t>(sum);
    if (sum <= 0xFFFF) {   // no system clock tick this time
      outportb(pic_command, end_of_interrupt);
      return;
    }
  }
  // Second pass, at the system clock tick: channels that run at the tick.
  for (int c = 0; c < channel_count; ++c)
    if (Channels[c].cRate == 0 && Channels[c].cHandler) Channels[c].cHandler();
  Save08();   // the system routine keeps the clock and sends the end of interrupt
}

void GRABTIMER() {
  TicksPerClk = 0;
  CurrentTicks = 0;
  for (TChannel& c : Channels) c = TChannel{nullptr, 0, 0};
  Save08 = dos::getvect(8);
  dos::setvect(8, internalHandler);
  dos::atexit(RESETTIMER);
}

int16_t SETTIMERHANDLER(uint16_t Channel, uint16_t Rate, TimerHandler Handler) {
  if (Channel > 4) return -1;
  const uint16_t d = COMPUTEDELAY(Rate);
  Channels[Channel].cRate = d;
  Channels[Channel].cTicks = d;
  Channels[Channel].cHandler = Handler;
  if (TicksPerClk == 0 || (d != 0 && d < TicksPerClk)) SETTIMERSPEED(Rate);
  return 0;
}

void DISABLEHANDLER(uint16_t Channel) {
  if (Channel > 4) return;   // no such channel: nothing to free
  Channels[Channel].cRate = 0;
  Channels[Channel].cTicks = 0;
  disable();
  Channels[Channel].cHandler = nullptr;
  enable();
}

void CHANGERATE(uint16_t Channel, uint16_t Rate) {
  if (Channel > 4 || Channels[Channel].cHandler == nullptr) return;
  const TimerHandler handler = Channels[Channel].cHandler;
  DISABLEHANDLER(Channel);
  SETTIMERHANDLER(Channel, Rate, handler);
}

void NORMTIMERSPEED() {
  SETTIMERDELAY(0);
  CurrentTicks = 0;
  TicksPerClk = 0;
  for (TChannel& c : Channels) {
    c.cTicks = 0;
    c.cRate = 0;
  }
}

void RESETTIMER() {
  NORMTIMERSPEED();
  for (uint16_t c = 0; c < channel_count; ++c) DISABLEHANDLER(c);
  if (Save08) dos::setvect(8, Save08);
}

void PLAYSOUND(uint16_t Hz) {
  if (Hz < 19) return;
  const uint8_t gate = inportb(speaker_port);
  if ((gate & 3) == 0) {
    outportb(speaker_port, gate | 3);
    outportb(pit_command, 0xB6);   // counter 2, low then high byte, mode 3
  }
  const uint16_t divisor = static_cast<uint16_t>(timer_input_hz / Hz);
  outportb(pit_counter2, static_cast<uint8_t>(divisor & 0xFF));
  outportb(pit_counter2, static_cast<uint8_t>(divisor >> 8));
}

void NOSOUND() { outportb(speaker_port, inportb(speaker_port) & static_cast<uint8_t>(~3)); }
