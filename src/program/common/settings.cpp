/*
 * Defines the shared settings with their start values; reset_settings() assigns the same values
 * again, so a changed default has to be edited in both places.
 */
#include "common/settings.h"

#include <cstring>

int16_t sens_level = 3;
int16_t threshold = 0;
int16_t grey = -1;
int16_t dubble = 0;
int16_t mgain = 0;
char callsign[10] = "X";
char txmech[5] = "NONE";
int16_t comp = 0;
uint16_t iobase = 0;
char type_ahead[321] = {};
int16_t tacount = 0;

void reset_settings() {
  sens_level = 3;
  threshold = 0;
  grey = -1;
  dubble = 0;
  mgain = 0;
  std::strcpy(callsign, "X");
  std::strcpy(txmech, "NONE");
  comp = 0;
  iobase = 0;
  std::memset(type_ahead, 0, sizeof type_ahead);
  tacount = 0;
}
