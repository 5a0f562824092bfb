/*
 * Joins the chosen radio input to the board: nothing, the demo, a capture device or a recording.
 * Devices and recordings both go through plug_radio_audio, which hands ownership of the source to
 * the board's input chain.
 */
#include "app/session.h"
#include "machine/frontends/audio_file_source.h"
#include "machine/frontends/sdl_capture.h"

namespace app {

void plug_radio_audio(Session& session, std::unique_ptr<machine::AudioSource> source) {
  // The observer wraps the source first, so the length and the log are taken before tuning is
  // applied.
  session.pc->connect_audio_source(tune_audio_input(session, observe_audio_source(session, std::move(source))));
}

bool connect_audio_input(Session& session, std::string& error) {
  const AudioEndpoint& in = session.options.audio_in;
  machine::Pc& pc = *session.pc;
  if (in.kind == AudioEndpoint::Kind::none) return true;
  if (in.kind == AudioEndpoint::Kind::demo) return connect_demo_input(session, error);
  if (in.is_device()) {
    if (!pc.sound_card()) return true;   // no card: nothing samples the audio
    // Reuses the device opened while choosing the input; when there is none, the named one is
    // opened now.
    std::unique_ptr<machine::SdlCapture> capture = std::move(session.default_capture);
    if (!capture) capture = machine::SdlCapture::open(in.name, error);
    if (!capture) return false;
    // Realtime runs follow the capture device's own sample clock.
    if (pc.config().pacing == machine::Pacing::realtime) pc.set_master_clock(capture->make_master_clock());
    session.live_audio = true;
    plug_radio_audio(session, std::move(capture));
    return true;
  }
  auto file = machine::open_audio_file(in.name, error);
  if (!file) return false;
  plug_radio_audio(session, std::move(file));
  return true;
}

}  // namespace app
