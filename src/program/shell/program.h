#pragma once
// The program's entry point, called by the machine, and the load-time
// initialisation of every global it has (what loading the program gives).
#include <cstdint>

int program_main();
void program_load();

// State owned by the receive loop.
extern int16_t cont;            // 0 go on, 1 redraw the panel, 2 leave reception
extern uint8_t* imagestore;     // buffer for the picture scroll
extern int16_t movesize;        // bytes moved by the delay-line shift
extern char ts[2];              // one-character string for a typed character
