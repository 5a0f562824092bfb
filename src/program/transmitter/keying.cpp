#include "transmitter/keying.h"

#include "soundcard/fm.h"
#include "transmitter/encoder.h"

int16_t txdecim = 0;
int16_t tone_on = 0;

namespace {
constexpr int16_t divider = 10;
constexpr int16_t tone_channel = 0;
constexpr int16_t tone_hz = 850;
constexpr int16_t tone_volume = 63;
}  // namespace

void keying_load() {
  txdecim = 0;
  tone_on = 0;
}

void txsampler() {
  txdecim = static_cast<int16_t>(txdecim + 1);
  if (txdecim < divider) return;
  txdecim = 0;
  // Nothing queued since the transmit screen opened. Both counts are looked
  // at: the write count alone comes back to 0 every 65536 entries, and
  // keying must not stall there with a backlog waiting.
  if (lacount == 0 && lbcount == 0) return;

  // Caught up with the writer: send a blank rather than replay an entry left
  // in the ring from an earlier lap or visit, and keep the read count.
  if (static_cast<int16_t>(lacount - lbcount) <= 0) {
    tone_on = 0;
    FM_STOP_TONE(tone_channel);
    return;
  }

  const int8_t entry = inword[lbcount & 0x7FF];
  lbcount = static_cast<int16_t>(lbcount + 1);
  if (entry == 1) {
    if (tone_on == 1) return;   // already sounding
    tone_on = 1;
    FM_PLAY_TONE(tone_channel, tone_hz, tone_volume);
  } else {
    tone_on = 0;
    FM_STOP_TONE(tone_channel);
  }
}
