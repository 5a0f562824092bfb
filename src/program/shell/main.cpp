// Start-up, the receive loop and shutdown.
#include <cstring>

#include "common/platform.h"
#include "common/settings.h"
#include "receiver/controls.h"
#include "receiver/detector.h"
#include "receiver/picture.h"
#include "shell/program.h"
#include "shell/station.h"
#include "soundcard/dsp.h"
#include "soundcard/fm.h"
#include "soundcard/mixer.h"
#include "timing/timer.h"

int16_t cont = 0;
uint8_t* imagestore = nullptr;
int16_t movesize = 396;
char ts[2] = {0, 0};

namespace {
constexpr uint32_t imagestore_bytes = 35000;
// EGA colour values of the program palette, indices 0..15.
constexpr signed char program_colours[16] = {0, 8, 1, 9, 25, 5, 12, 4, 36, 52, 38, 26, 22, 62, 55, 63};
}  // namespace

void shell_load() {
  cont = 0;
  imagestore = nullptr;
  movesize = 396;
  ts[0] = ts[1] = 0;
}

int program_main() {
  // 1. Type-ahead buffer and the typed-character string.
  std::memset(type_ahead, 0, sizeof type_ahead);
  tacount = 0;
  ts[1] = 0;

  // 2. The picture scroll buffer.
  imagestore = static_cast<uint8_t*>(dos::farmalloc(imagestore_bytes));
  if (imagestore == nullptr) {
    dos::printf("Not enough memory to allocate buffer\n");
    dos::exit(1);
  }

  // 3. The program palette.
  newpalette.size = 16;
  for (int16_t n = 0; n < 16; n++) newpalette.colors[n] = program_colours[n];

  // 4. The sound card; without one initdsp ends the program.
  initdsp();

  // 5. The FM synthesizer; when it is missing, start-up goes on after its message.
  fm_setup();

  // 6. Save the mixer and write its start-up values.
  save_sb16_paras(sb16paras);
  setup_sb16_paras();

  // 7. The station file and the callsign, on the text screen.
  setupcs();

  // 8. Loop state and an empty sample ring.
  movesize = 396;
  cont = 0;
  outbuf = inbuf = 0;

  // 9. Take the timer; capture runs from here on.
  GRABTIMER();
  SETTIMERHANDLER(0, 2450, rxsampler);

  // 10. The graphics screen.
  setupgraph();

  while (cont != 2) {
    // Outer pass: the panel redraw.
    if (cont == 1) cont = 0;
    bgi::setviewport(150, 0, 639, 150, 1);   // the panel text area only
    bgi::clearviewport();
    bgi::setviewport(0, 0, 639, 479, 1);
    choosedenom();
    hellschtitle();
    scopeframe();
    i = 1;
    resetpixel();   // a partly summed pixel is dropped

    while (cont == 0) {
      int16_t level = 0;
      if (detect(getdat(), &level)) paint(level);
      shiftline();

      if (dos::bioskey(1) != 0) rxkey(static_cast<uint16_t>(dos::bioskey(0)));
    }
  }

  // Shutdown; the timer is given back by the exit hook GRABTIMER registered.
  bgi::closegraph();
  bgi::setallpalette(&oldpalette);
  restore_sb16_paras(sb16paras);
  return 0;
}
