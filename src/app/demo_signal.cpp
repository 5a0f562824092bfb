#include "app/demo_signal.h"

#include <algorithm>
#include <cmath>

#include "common/settings.h"
#include "machine/core/clock.h"
#include "machine/radio/hell_signal.h"
#include "machine/devices/soundblaster/analog_output.h"
#include "machine/core/memory_audio.h"
#include "machine/pc.h"
#include "machine/runtime/dos.h"
#include "shell/program.h"
#include "soundcard/fm.h"
#include "soundcard/mixer.h"
#include "timing/timer.h"
#include "transmitter/encoder.h"
#include "transmitter/keying.h"

namespace app {

namespace {

// The receiver takes the demo at this rate; the sender renders it at this
// rate trimmed by the channel's clock error.
constexpr double demo_rate_hz = 8000.0;
// Noise alone before the first over (the receiver starts up meanwhile),
// between the overs, and after the last.
constexpr double lead_in_s = 1.5;
constexpr double between_overs_s = 2.0;
constexpr double tail_s = 1.5;
constexpr uint16_t keying_rate_hz = machine::hell::conversions_per_s;
// The transmit screen's pacing: a character is encoded only while fewer than
// this many half-pixels wait.
constexpr int16_t queue_low_water = 10;

struct Keyed {
  bool on = false;
  int64_t at_cycles = 0;
};
// Where the watched keying handler notes each half-pixel it sends (a plain
// function is all a timer channel takes); set only while the demo is sent.
std::vector<Keyed>* keyed_half_pixels = nullptr;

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

// The exchange sent on a board of its own; the card's output rendered at
// rate_hz into memory, with the half-pixels keyed and their times.
std::vector<float> transmit_exchange(double rate_hz, std::vector<Keyed>& keyed) {
  machine::Pc board{machine::PcConfig{}};
  machine::Pc::Scope scope(board);
  board.keyboard().set_interactive(true);   // idling never ends this run
  auto sink = std::make_unique<machine::MemoryAudioSink>(rate_hz);
  machine::MemoryAudioSink& memory = *sink;
  board.connect_audio_sink(std::move(sink));
  machine::Core& core = board.core();

  program_load();
  fm_setup();
  save_sb16_paras(sb16paras);
  setup_sb16_paras();
  dubble = 0;
  tone_on = txdecim = 0;
  lacount = lbcount = 0;
  keyed_half_pixels = &keyed;
  GRABTIMER();
  SETTIMERHANDLER(0, keying_rate_hz, watched_txsampler);

  idle_until(core, machine::cycles_from_seconds(lead_in_s));
  const std::vector<std::string>& overs = demo_exchange();
  for (size_t k = 0; k < overs.size(); ++k) {
    if (k > 0) idle_until(core, core.now_cycles() + machine::cycles_from_seconds(between_overs_s));
    send_over(overs[k]);
  }
  RESETTIMER();
  FM_STOP_TONE(0);
  keyed_half_pixels = nullptr;
  idle_until(core, core.now_cycles() + machine::cycles_from_seconds(tail_s));
  board.card_output()->finish(core.now_cycles());
  return memory.take_samples();
}

}  // namespace

const std::vector<std::string>& demo_exchange() {
  static const std::vector<std::string> overs = {
      "CQ CQ DE Q9ZZX Q9ZZX K",
      "Q9ZZX DE Q9YAB Q9YAB K",
      "Q9YAB DE Q9ZZX GM UR RST 599 599 NAME ANN HW? K",
  };
  return overs;
}

DemoSignal make_demo_signal(const ChannelSettings& channel) {
  std::vector<Keyed> keyed;
  const std::vector<float> sent_audio = transmit_exchange(sender_rate_hz(demo_rate_hz, channel), keyed);
  float peak = 0;
  for (float s : sent_audio) peak = std::max(peak, std::fabs(s));

  DemoSignal signal;
  signal.rate_hz = demo_rate_hz;
  signal.channel = channel;
  signal.samples = pass_channel(sent_audio, peak, demo_rate_hz, channel);
  // A sender's second lasts 1 + ppm/10^6 of the receiver's.
  const double stretch = 1.0 + channel.clock_error_ppm * 1e-6;
  signal.sent.reserve(keyed.size());
  for (const Keyed& k : keyed) signal.sent.push_back({k.on, machine::seconds_from_cycles(k.at_cycles) * stretch});
  return signal;
}

std::unique_ptr<machine::AudioSource> demo_audio_source(DemoSignal signal) {
  return std::make_unique<machine::MemoryAudioSource>(std::move(signal.samples), signal.rate_hz,
                                                      "the built-in demo signal");
}

}  // namespace app
