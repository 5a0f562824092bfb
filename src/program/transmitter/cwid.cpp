#include "transmitter/cwid.h"

#include <cstring>

#include "common/platform.h"
#include "common/settings.h"
#include "soundcard/dsp.h"
#include "soundcard/fm.h"
#include "timing/timer.h"
#include "transmitter/keying.h"

// Indexed by character code - 44. A set bit is a dash, sent from bit length-1 down.
const int8_t letts[47] = {
    0x33, 0x00, 0x15, 0x12,                                       // , - . /
    0x1F, 0x0F, 0x07, 0x03, 0x01, 0x00, 0x10, 0x18, 0x1C, 0x1E,   // 0..9
    0x05, 0x0A, 0x21, 0x11, 0x16, 0x0C, 0x00,                     // : ; < = > ? @
    0x01, 0x08, 0x0A, 0x04, 0x00, 0x02, 0x06, 0x00, 0x00,         // A..I
    0x07, 0x05, 0x04, 0x03, 0x02, 0x07, 0x06, 0x0D, 0x02,         // J..R
    0x00, 0x01, 0x01, 0x01, 0x03, 0x09, 0x0B, 0x0C,               // S..Z
};
// The number of elements; '-' and '@' have none.
const int16_t length[47] = {
    6, 0, 6, 5,                      // , - . /
    5, 5, 5, 5, 5, 5, 5, 5, 5, 5,    // 0..9
    6, 5, 6, 5, 6, 6, 0,             // : ; < = > ? @
    2, 4, 4, 3, 1, 4, 3, 4, 2,       // A..I
    4, 3, 4, 2, 2, 3, 4, 4, 3,       // J..R
    3, 1, 3, 4, 3, 4, 4, 4,          // S..Z
};

namespace {
constexpr uint8_t first_code = 44;   // ','
constexpr uint8_t last_code = 90;    // 'Z'

// Waits in milliseconds.
constexpr unsigned dot_ms = 67;
constexpr unsigned dash_ms = 200;
constexpr unsigned element_gap_ms = 67;
constexpr unsigned character_gap_ms = 200;   // after the element gap of the last element
constexpr unsigned blank_ms = 400;

constexpr int16_t tone_channel = 0;
constexpr int16_t tone_hz = 850;
constexpr int16_t tone_volume = 63;

// "DE ", at most 9 characters of callsign, and the terminator.
constexpr int16_t prefix_chars = 3;
constexpr int16_t callsign_chars = sizeof callsign - 1;
char text[prefix_chars + callsign_chars + 1];
}  // namespace

void cwid_load() { std::memset(text, 0, sizeof text); }

void cwid() {
  RESETTIMER();

  // "DE " and the callsign, at most 9 characters of it whatever the buffer holds.
  std::strcpy(text, "DE ");
  int16_t end = prefix_chars;
  for (int16_t k = 0; k < callsign_chars && callsign[k] != 0; k++) text[end++] = callsign[k];
  text[end] = 0;

  for (int16_t n = 0; text[n] != 0; n++) {
    const uint8_t c = static_cast<uint8_t>(text[n]);
    if (c == ' ') {
      dos::delay(blank_ms);
      continue;
    }
    if (c < first_code || c > last_code) continue;   // no row in the table: not sent
    const int16_t index = static_cast<int16_t>(c - first_code);
    for (int16_t j = static_cast<int16_t>(length[index] - 1); j >= 0; j--) {
      FM_PLAY_TONE(tone_channel, tone_hz, tone_volume);
      dos::delay(((letts[index] >> j) & 1) != 0 ? dash_ms : dot_ms);
      FM_STOP_TONE(tone_channel);
      dos::delay(element_gap_ms);
    }
    dos::delay(character_gap_ms);
  }

  outbuf = 0;
  inbuf = 0;
  // The tone is off now: the next ink half-pixel must key it again.
  tone_on = 0;
  GRABTIMER();
  SETTIMERHANDLER(0, 2450, txsampler);
}

void morsewind() {
  dos::window(1, 20, 80, 23);
  dos::textbackground(3);
  dos::clrscr();
  dos::textcolor(15);
}
