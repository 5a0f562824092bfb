#include "app/offline_transmitter.h"

#include <memory>

#include "common/settings.h"
#include "machine/core/clock.h"
#include "machine/core/memory_audio.h"
#include "machine/devices/soundblaster/analog_output.h"
#include "machine/pc.h"
#include "machine/radio/hell_signal.h"
#include "machine/runtime/dos.h"
#include "shell/program.h"
#include "soundcard/fm.h"
#include "soundcard/mixer.h"
#include "timing/timer.h"
#include "transmitter/encoder.h"
#include "transmitter/keying.h"

namespace app {

namespace {

constexpr uint16_t keying_rate_hz = machine::hell::conversions_per_s;
// The transmit screen's pacing: a character is encoded only while fewer than
// this many half-pixels wait.
constexpr int16_t queue_low_water = 10;

// Where the watched keying handler notes each half-pixel it sends (a plain
// function is all a timer channel takes); set only while sending.
std::vector<OfflineHalfPixel>* keyed_half_pixels = nullptr;

// The keying handler, watched: each call that takes a half-pixel from the
// queue is noted with the tone's state after it and the time of the call.
void watched_txsampler() {
  const int64_t called_at = machine::Pc::current().core().now_cycles();
  const int16_t read_before = lbcount;
  txsampler();
  if (lbcount != read_before && keyed_half_pixels) keyed_half_pixels->push_back({tone_on == 1, called_at});
}

void idle_until(machine::Core& core, int64_t t_cycles) {
  while (core.now_cycles() < t_cycles) dos::idle();
}

void send_over(const std::string& text) {
  auto send = [](uint8_t c) {
    while (static_cast<int16_t>(lacount - lbcount) >= queue_low_water) dos::idle();
    transchar(c);
  };
  send(' ');
  for (char c : text) send(static_cast<uint8_t>(c));
  send(' ');
  while (lacount != lbcount) dos::idle();
}

}  // namespace

OfflineTransmission transmit_offline(const std::vector<std::string>& overs, const OfflineSending& how,
                                     std::unique_ptr<machine::AudioSink> sink) {
  OfflineTransmission tx;
  machine::Pc board{machine::PcConfig{}};
  machine::Pc::Scope scope(board);
  board.keyboard().set_interactive(true);   // idling never ends this run
  board.connect_audio_sink(sink ? std::move(sink) : std::make_unique<machine::MemoryAudioSink>(how.rate_hz, tx.audio));
  machine::Core& core = board.core();

  program_load();
  fm_setup();
  save_sb16_paras(sb16paras);
  setup_sb16_paras();
  dubble = how.speed;
  tone_on = txdecim = 0;
  lacount = lbcount = 0;
  keyed_half_pixels = &tx.keyed;
  RESETTIMER();   // the timer from its power-on state
  GRABTIMER();
  SETTIMERHANDLER(0, keying_rate_hz, watched_txsampler);

  idle_until(core, machine::cycles_from_seconds(how.lead_in_s));
  for (size_t k = 0; k < overs.size(); ++k) {
    if (k > 0) idle_until(core, core.now_cycles() + machine::cycles_from_seconds(how.between_overs_s));
    send_over(overs[k]);
  }
  RESETTIMER();
  FM_STOP_TONE(0);
  keyed_half_pixels = nullptr;
  core.wait_cycles(machine::cycles_from_seconds(how.tail_s));
  board.card_output()->finish(core.now_cycles());
  return tx;
}

}  // namespace app
