/*
 * Sends the card's audio to a WAV file or a playback device, and after the run turns the device's
 * gap counts into a notice. The two functions share session.live_output, which stays null unless a
 * playback device was opened.
 */
#include "app/session.h"

#include <cstdio>

#include "machine/frontends/sdl_audio_out.h"
#include "machine/frontends/wav_file_sink.h"

namespace app {

bool connect_audio_output(Session& session, std::string& error) {
  const AudioEndpoint& out = session.options.audio_out;
  if (out.kind == AudioEndpoint::Kind::none) return true;
  std::unique_ptr<machine::AudioSink> sink;
  if (out.kind == AudioEndpoint::Kind::file) {
    sink = machine::create_wav_file_sink(out.name, session.options.audio_out_rate_hz, error);
  } else {
    std::unique_ptr<machine::LiveAudioSink> live = machine::open_sdl_playback(out.name, error);
    if (live) {
      session.live_audio = true;
      // Taken before ownership moves on to the board, so the notice can still read the counters;
      // it is valid only while the board keeps the sink.
      session.live_output = live.get();
    }
    sink = std::move(live);
  }
  // Covers both branches: a null sink means the file or device could not be opened, with the
  // reason left to the opener in error.
  if (!sink) return false;
  // The filter before the timing log's view of the sink: the log sees the audio as the device gets it.
  session.pc->connect_audio_sink(filter_transmit_audio(session, observe_audio_sink(session, std::move(sink))));   // without a card nothing leaves it
  return true;
}

std::string live_output_notice(const Session& session) {
  const machine::LiveAudioSink* live = session.live_output;
  if (!live || (live->frames_inserted() == 0 && live->frames_dropped() == 0)) return {};
  // Frames to milliseconds: 480 frames at 48000 Hz give 1000.0 * 480 / 48000 = 10.0 ms.
  auto ms = [live](int64_t frames) { return 1000.0 * static_cast<double>(frames) / live->rate_hz(); };
  char text[200];
  std::snprintf(text, sizeof text,
                "the playback device ran dry or fell behind: %.1f ms of silence inserted, %.1f ms of audio dropped",
                ms(live->frames_inserted()), ms(live->frames_dropped()));
  return text;
}

}  // namespace app
