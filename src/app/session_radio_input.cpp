// The radio's audio on its way to the card: a recording, a live capture
// device or the built-in demo, seen on the way (its length noted for the
// progress line, its blocks logged with --timing-log), shifted by --rx-shift
// and the waterfall's clicks, and tapped for the waterfall when there is a
// window; and the progress line of a long decode.
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "app/demo_signal.h"
#include "app/messages.h"
#include "app/session.h"
#include "machine/frontends/audio_file_source.h"
#include "machine/frontends/progress_line.h"
#include "machine/frontends/sdl_capture.h"
#include "machine/frontends/sdl_devices.h"
#include "machine/frontends/timing_log.h"
#include "machine/radio/audio_tap.h"
#include "machine/radio/rx_shift.h"
#include "machine/radio/waterfall_analysis.h"

namespace app {

namespace {

std::unique_ptr<machine::AudioSource> observe_audio_source(Session& session,
                                                           std::unique_ptr<machine::AudioSource> source) {
  if (const auto frames = source->length_frames(); frames && source->rate_hz() > 0)
    session.audio_in_length_s = static_cast<double>(*frames) / source->rate_hz();
  if (!session.timing) return source;
  session.timing->record("rate", {static_cast<int64_t>(source->rate_hz()), 0});
  return machine::log_audio_source(std::move(source), session.timing);
}

std::unique_ptr<machine::AudioSource> tune_audio_input(Session& session, RadioInput& input,
                                                       std::unique_ptr<machine::AudioSource> source) {
  if (!source || !session.pc->sound_card()) return source;   // nothing would hear it
  const bool window = session.options.display == "window";
  // Without a window and without a shift the audio goes to the card untouched.
  if (window || session.options.rx_shift_hz != 0) {
    auto shift = std::make_unique<machine::RxShift>(std::move(source), session.options.rx_shift_hz);
    input.shift = shift.get();
    source = std::move(shift);
  }
  if (window) {
    session.waterfall = std::make_unique<machine::WaterfallAnalysis>(source->rate_hz());
    machine::WaterfallAnalysis* analysis = session.waterfall.get();
    input.waterfall = analysis;
    source = std::make_unique<machine::AudioTap>(
        std::move(source), [analysis](const float* samples, size_t n) { analysis->add(samples, n); });
  }
  return source;
}

// Every source takes the same way to the card.
void plug_radio_audio(Session& session, RadioInput& input, std::unique_ptr<machine::AudioSource> source) {
  session.pc->connect_audio_source(tune_audio_input(session, input, observe_audio_source(session, std::move(source))));
}

}  // namespace

bool connect_audio_input(Session& session, RadioInput& input, std::string& error) {
  const AudioEndpoint& in = session.options.audio_in;
  machine::Pc& pc = *session.pc;
  if (in.kind == AudioEndpoint::Kind::none) return true;
  if (in.kind == AudioEndpoint::Kind::demo) {
    if (pc.sound_card()) plug_radio_audio(session, input, demo_audio_source(make_demo_signal()));   // no card: nothing would sample it
    return true;
  }
  if (in.is_device()) {
    if (!pc.sound_card()) return true;   // no card: nothing samples the audio
    std::unique_ptr<machine::SdlCapture> capture = std::move(session.default_capture);
    if (!capture) capture = machine::SdlCapture::open(in.name, error);
    if (!capture) return false;
    // Realtime runs follow the capture device's own sample clock.
    if (pc.config().pacing == machine::Pacing::realtime) pc.set_master_clock(capture->make_master_clock());
    session.live_audio = true;
    plug_radio_audio(session, input, std::move(capture));
    return true;
  }
  auto file = machine::open_audio_file(in.name, error);
  if (!file) return false;
  plug_radio_audio(session, input, std::move(file));
  return true;
}

void connect_progress(Session& session) {
  const Options& o = session.options;
  machine::Pc& pc = *session.pc;
  if (o.quiet || o.audio_in.kind != AudioEndpoint::Kind::file || !session.audio_in_length_s) return;
  if (pc.config().pacing != machine::Pacing::fast || !::isatty(STDERR_FILENO)) return;
  double total_s = *session.audio_in_length_s;
  if (o.board.stop_at_cycles) total_s = std::min(total_s, machine::seconds_from_cycles(*o.board.stop_at_cycles));
  session.progress = std::make_unique<machine::ProgressLine>(total_s, [](const std::string& text) {
    // One write a line, so that it reaches the terminal whole; a failed write only loses the line.
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
  });
  machine::ProgressLine* progress = session.progress.get();
  // A line of the text screen printed on the same terminal goes above the
  // progress line, not into it; the next update shows the progress again.
  if (o.board.echo_console_to_stdout)
    pc.console().set_line_printer([progress, print = machine::stdout_line_printer()](const std::string& line) {
      progress->finish();
      print(line);
    });
  machine::Core& core = pc.core();
  core.add_host_service([progress, &core] { progress->update(machine::seconds_from_cycles(core.now_cycles())); });
  core.add_end_of_run_hook([progress](int64_t) { progress->finish(); });
}

int list_audio_devices() {
  machine::AudioDeviceList list;
  std::string error;
  if (!machine::list_sdl_audio_devices(list, error)) {
    say(error);
    return 2;
  }
  std::fputs(machine::format_audio_device_list(list).c_str(), stdout);
  return 0;
}

}  // namespace app
