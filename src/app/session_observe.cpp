// The front-ends seen on their way to the board: the recording's length noted
// for the progress line, and, with --timing-log, each wrapped to log the host
// times of its events (a measurement aid: nothing of it runs otherwise).
#include "app/output_files.h"
#include "app/session.h"
#include "machine/frontends/sdl_window.h"
#include "machine/frontends/timing_log.h"

namespace app {

void prepare_timing_log(Session& session) {
  if (!session.options.timing_log_file.empty()) session.timing = std::make_shared<machine::TimingLog>();
}

std::unique_ptr<machine::AudioSource> observe_audio_source(Session& session, std::unique_ptr<machine::AudioSource> source) {
  if (const auto frames = source->length_frames(); frames && source->rate_hz() > 0)
    session.audio_in_length_s = static_cast<double>(*frames) / source->rate_hz();
  if (!session.timing) return source;
  session.timing->record("rate", {static_cast<int64_t>(source->rate_hz()), 0});
  return machine::log_audio_source(std::move(source), session.timing);
}

std::unique_ptr<machine::AudioSink> observe_audio_sink(Session& session, std::unique_ptr<machine::AudioSink> sink) {
  if (!session.timing) return sink;
  session.timing->record("rate", {0, static_cast<int64_t>(sink->rate_hz())});
  return machine::log_audio_sink(std::move(sink), session.timing);
}

machine::KeySource& observe_key_source(Session& session, machine::KeySource& source) {
  if (!session.timing) return source;
  session.logged_keys = std::make_unique<machine::LoggedKeySource>(source, session.timing);
  return *session.logged_keys;
}

void connect_timing_log(Session& session) {
  if (!session.timing || !session.window) return;
  machine::SdlWindow* window = session.window.get();
  session.draw_log = std::make_unique<machine::DrawLog>([window] { return window->frames_drawn(); }, session.timing);
  session.pc->add_screen_observer(*session.draw_log);
}

bool write_timing_log(Session& session, std::string& error) {
  if (!session.timing) return true;
  return write_whole_file(session.options.timing_log_file, session.timing->text(), error);
}

}  // namespace app
