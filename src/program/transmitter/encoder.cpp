#include "transmitter/encoder.h"

#include <cstring>

#include "common/settings.h"

int8_t inword[2048];
int16_t lacount = 0;
int16_t lbcount = 0;
letel tmplet;

namespace {
constexpr int16_t ring_mask = 0x7FF;
constexpr int16_t rows = 14;

void append(int8_t value) {
  const int16_t position = static_cast<int16_t>(lacount & ring_mask);
  lacount = static_cast<int16_t>(lacount + 1);
  inword[position] = value;
}
}  // namespace

void encoder_load() {
  std::memset(inword, 0, sizeof inword);
  lacount = 0;
  lbcount = 0;
  tmplet = letel{};
}

void transchar(uint8_t c) {
  if (c < 32 || c > 127) return;
  const int16_t lcount = dubble == 1 ? 140 : 70;
  if (c == ' ') {
    for (int16_t n = 0; n < lcount; n++) append(0);
    return;
  }
  tmplet = lets[c - 33];
  const int16_t dcount = dubble == 1 ? 2 : 1;
  for (int16_t k = 1; k <= tmplet.ncols; k++)
    for (int16_t k1 = 1; k1 <= dcount; k1++)
      for (int16_t i = 1; i <= rows; i++) append((tmplet.el[k - 1] & mask[i]) != 0 ? 1 : 0);
}
