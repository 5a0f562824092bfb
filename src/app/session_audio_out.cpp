#include "app/session.h"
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
    sink = machine::open_sdl_playback(out.name, error);
    if (sink) session.live_audio = true;
  }
  if (!sink) return false;
  session.pc->connect_audio_sink(observe_audio_sink(session, std::move(sink)));   // without a card nothing leaves it
  return true;
}

}  // namespace app
