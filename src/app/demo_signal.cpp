#include "app/demo_signal.h"

#include <algorithm>
#include <cmath>

#include "app/offline_transmitter.h"
#include "machine/core/clock.h"
#include "machine/core/memory_audio.h"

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
  OfflineSending how;
  how.rate_hz = sender_rate_hz(demo_rate_hz, channel);
  how.lead_in_s = lead_in_s;
  how.between_overs_s = between_overs_s;
  how.tail_s = tail_s;
  const OfflineTransmission tx = transmit_offline(demo_exchange(), how);
  const std::vector<float>& sent_audio = tx.audio;
  float peak = 0;
  for (float s : sent_audio) peak = std::max(peak, std::fabs(s));

  DemoSignal signal;
  signal.rate_hz = demo_rate_hz;
  signal.channel = channel;
  signal.samples = pass_channel(sent_audio, peak, demo_rate_hz, channel);
  // A sender's second lasts 1 + ppm/10^6 of the receiver's.
  const double stretch = 1.0 + channel.clock_error_ppm * 1e-6;
  signal.sent.reserve(tx.keyed.size());
  for (const OfflineHalfPixel& k : tx.keyed) signal.sent.push_back({k.on, machine::seconds_from_cycles(k.at_cycles) * stretch});
  return signal;
}

std::unique_ptr<machine::AudioSource> demo_audio_source(DemoSignal signal) {
  return std::make_unique<machine::MemoryAudioSource>(std::move(signal.samples), signal.rate_hz,
                                                      "the built-in demo signal");
}

}  // namespace app
