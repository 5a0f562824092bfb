#pragma once
// The timer interrupt multiplexer: takes interrupt 8, runs up to five periodic
// handlers at rates of their own from counter 0, and keeps calling the saved
// system routine about 18.2 times a second so the system clock keeps time.
#include <cstdint>

typedef void (*TimerHandler)();

struct TChannel {
  TimerHandler cHandler;   // null means no handler
  uint16_t cRate;          // period in input-clock cycles; 0 runs at the system tick
  uint16_t cTicks;         // cycles left until the channel is next due
};

extern TChannel Channels[5];
extern uint16_t TicksPerClk;    // divisor in counter 0; 0 stands for 65536
extern uint16_t CurrentTicks;   // sum of TicksPerClk since counter 0 was programmed, mod 65536
extern TimerHandler Save08;     // the interrupt-8 routine found by GRABTIMER

void GRABTIMER();
int16_t SETTIMERHANDLER(uint16_t Channel, uint16_t Rate, TimerHandler Handler);
void DISABLEHANDLER(uint16_t Channel);
void CHANGERATE(uint16_t Channel, uint16_t Rate);
void NORMTIMERSPEED();
void RESETTIMER();
void SETTIMERSPEED(uint16_t TpS);
void SETTIMERDELAY(uint16_t TDelay);
uint16_t COMPUTEDELAY(uint16_t TpS);
void PLAYSOUND(uint16_t Hz);
void NOSOUND();
void internalHandler();

// Load-time values of the module's state.
void timer_load();
