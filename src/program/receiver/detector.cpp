#include "receiver/detector.h"

#include <cstring>

#include "common/settings.h"
#include "shell/program.h"

float zz2[100];
float temp = 0;
int32_t store = 0;
int16_t count = 0;
float sens_denom = 128;

// Linear-phase band-pass at 2450 samples a second: flat from about 780 to
// 906 Hz, at least 40 dB down below 733 Hz and from 953 Hz up.
const float h2[100] = {
    -0.004988f, -0.000071f, 0.001851f,  -0.002469f, 0.001400f,  -0.000348f, 0.000752f,  -0.001413f, -0.000028f, 0.003193f,
    -0.004158f, -0.000010f, 0.006439f,  -0.008262f, 0.002370f,  0.006086f,  -0.008687f, 0.003305f,  0.003507f,  -0.004670f,
    0.001285f,  -0.000407f, 0.004357f,  -0.006104f, -0.001524f, 0.013732f,  -0.016044f, 0.001348f,  0.018418f,  -0.022884f,
    0.006293f,  0.014534f,  -0.018953f, 0.006490f,  0.004054f,  -0.000448f, -0.005433f, -0.005974f, 0.029795f,  -0.033127f,
    -0.006314f, 0.061676f,  -0.072212f, 0.008362f,  0.082588f,  -0.110994f, 0.035582f,  0.083703f,  -0.135199f, 0.065051f,
    0.065051f,  -0.135199f, 0.083703f,  0.035582f,  -0.110994f, 0.082588f,  0.008362f,  -0.072212f, 0.061676f,  -0.006314f,
    -0.033127f, 0.029795f,  -0.005974f, -0.005433f, -0.000448f, 0.004054f,  0.006490f,  -0.018953f, 0.014534f,  0.006293f,
    -0.022884f, 0.018418f,  0.001348f,  -0.016044f, 0.013732f,  -0.001524f, -0.006104f, 0.004357f,  -0.000407f, 0.001285f,
    -0.004670f, 0.003507f,  0.003305f,  -0.008687f, 0.006086f,  0.002370f,  -0.008262f, 0.006439f,  -0.000010f, -0.004158f,
    0.003193f,  -0.000028f, -0.001413f, 0.000752f,  -0.000348f, 0.001400f,  -0.002469f, 0.001851f,  -0.000071f, -0.004988f,
};

void detector_load() {
  std::memset(zz2, 0, sizeof zz2);
  temp = 0;
  store = 0;
  count = 0;
  sens_denom = 128;
}

void choosedenom() {
  switch (sens_level) {
    case 1: sens_denom = 512; break;
    case 2: sens_denom = 256; break;
    case 3: sens_denom = 128; break;
    case 4: sens_denom = 64; break;
    case 5: sens_denom = 32; break;
    case 6: sens_denom = 16; break;
    default: break;
  }
}

void resetpixel() {
  count = 0;
  store = 0;
}

int16_t detect(int16_t x, int16_t* level) {
  zz2[0] = static_cast<float>(x - 128);

  // Each partial sum is rounded back to single precision before the next tap.
  temp = 0;
  for (int k = 0; k < 100; k++) temp = static_cast<float>(static_cast<double>(temp) + static_cast<double>(zz2[k]) * h2[k]);

  // The output times its own integer part: outputs between -1 and 1 add nothing.
  store = static_cast<int32_t>(static_cast<double>(store) +
                               static_cast<double>(static_cast<int32_t>(temp)) * static_cast<double>(temp));

  count++;
  if (count < 10) return 0;
  count = 0;
  // A quotient outside 16 bits is limited rather than wrapped.
  const double q = static_cast<double>(store) / static_cast<double>(sens_denom);
  *level = q >= 32767.0 ? int16_t{32767} : q <= -32768.0 ? int16_t{-32768} : static_cast<int16_t>(q);
  store = 0;
  return 1;
}

void shiftline() { std::memmove(&zz2[1], &zz2[0], static_cast<size_t>(movesize)); }
