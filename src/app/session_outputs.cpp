// What a run writes: the tape, the card's output (a WAV file or a playback
// device, through the transmit filter), the timing log, and at the end the
// snapshot and the report; each output's failure is one line and status 2.
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "app/messages.h"
#include "app/output_files.h"
#include "app/session.h"
#include "machine/devices/soundblaster/analog_output.h"
#include "machine/frontends/png_snapshot.h"
#include "machine/frontends/sdl_audio_out.h"
#include "machine/frontends/sdl_window.h"
#include "machine/frontends/tape_recorder.h"
#include "machine/frontends/timing_log.h"
#include "machine/frontends/wav_file_sink.h"

namespace app {

namespace {

// A live run's tape is written again this often, so that a crash loses little.
constexpr double live_rewrite_s = 10.0;

bool finish_tape(Session& session, std::string& error) {
  if (!session.tape) return true;
  if (!session.tape->finish(error)) return false;
  if (session.options.tape_named_by_default) {
    std::vector<std::string> shown;
    for (const std::string& file : session.tape->files_written()) {
      if (std::find(shown.begin(), shown.end(), file) != shown.end()) continue;
      shown.push_back(file);
      std::error_code ec;
      const std::filesystem::path full = std::filesystem::absolute(file, ec);
      std::printf("tape written to %s\n", ec ? file.c_str() : full.string().c_str());
    }
    std::fflush(stdout);
  }
  return true;
}


bool write_timing_log(Session& session, std::string& error) {
  if (!session.timing) return true;
  return write_whole_file(session.options.timing_log_file, session.timing->text(), error);
}

}  // namespace

// After a run with a playback device: how much silence was inserted where the
// device ran dry and how much audio was dropped to keep its delay short (each
// a gap in what was sent); empty when neither happened.
std::string live_output_notice(const Session& session) {
  const machine::LiveAudioSink* live = session.live_output;
  if (!live || (live->frames_inserted() == 0 && live->frames_dropped() == 0)) return {};
  auto ms = [live](int64_t frames) { return 1000.0 * static_cast<double>(frames) / live->rate_hz(); };
  char text[200];
  std::snprintf(text, sizeof text,
                "the playback device ran dry or fell behind: %.1f ms of silence inserted, %.1f ms of audio dropped",
                ms(live->frames_inserted()), ms(live->frames_dropped()));
  return text;
}

bool connect_tape(Session& session, std::string& error) {
  const Options& o = session.options;
  if (o.tape_file.empty()) return true;
  machine::TapeSettings settings;
  settings.path = o.tape_file;
  settings.strip_columns = o.tape_width_columns;
  // A recording is timed by its own clock, machine time; live audio by the day's.
  settings.clock = o.audio_in.is_device() ? machine::TapeClock::utc : machine::TapeClock::machine_time;
  if (o.board.pacing == machine::Pacing::realtime)
    settings.rewrite_every_cycles = machine::cycles_from_seconds(live_rewrite_s);
  if (session.rig) settings.strip_note = [&session] { return dial_note(session); };
  session.tape = std::make_unique<machine::TapeRecorder>(std::move(settings));
  session.pc->display().add_pixel_listener(*session.tape);
  session.pc->add_screen_observer(*session.tape);
  return true;
}

void prepare_timing_log(Session& session) {
  if (!session.options.timing_log_file.empty()) session.timing = std::make_shared<machine::TimingLog>();
}

void connect_timing_log(Session& session) {
  if (!session.timing || !session.window) return;
  machine::SdlWindow* window = session.window.get();
  session.draw_log = std::make_unique<machine::DrawLog>([window] { return window->frames_drawn(); }, session.timing);
  session.pc->add_screen_observer(*session.draw_log);
}

std::unique_ptr<machine::AudioSink> observe_audio_sink(Session& session, std::unique_ptr<machine::AudioSink> sink) {
  if (!session.timing) return sink;
  session.timing->record("rate", {0, static_cast<int64_t>(sink->rate_hz())});
  return machine::log_audio_sink(std::move(sink), session.timing);
}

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
      session.live_output = live.get();
    }
    sink = std::move(live);
  }
  if (!sink) return false;
  // The filter before the timing log's view of the sink: the log sees the audio as the device gets it.
  session.pc->connect_audio_sink(filter_transmit_audio(session, observe_audio_sink(session, std::move(sink))));   // without a card nothing leaves it
  return true;
}

bool write_snapshot(const machine::DisplayAdapter& display, const std::string& path, std::string& error) {
  return machine::write_png_snapshot(display, path, error);
}

int finish_outputs(Session& session, const machine::Pc::RunResult& result) {
  const Options& o = session.options;
  machine::Pc& pc = *session.pc;
  if (o.board.echo_console_to_stdout) std::fflush(stdout);
  if (!result.message.empty()) std::fprintf(stderr, "%s\n", result.message.c_str());   // the machine's own line

  int status = result.exit_status;
  auto failed = [&status](const std::string& error) {
    say(error);
    if (status == 0) status = 2;
  };
  std::string error;
  if (machine::AnalogOutput* output = pc.card_output(); output && !output->sink().error().empty())
    failed(output->sink().error());
  if (!o.snapshot_file.empty() && !write_snapshot(pc.display(), o.snapshot_file, error)) failed(error);
  if (const std::string notice = live_output_notice(session); !notice.empty()) say(notice);
  if (!finish_tape(session, error)) failed(error);
  if (!finish_text_reading(session, error)) failed(error);
  if (!o.report_file.empty() &&
      !write_whole_file(o.report_file, report_json(pc, result, session.rig.get(), heard_json(session)), error))
    failed(error);
  if (!write_timing_log(session, error)) failed(error);
  if ((session.script_failed || session.print_screen_failed) && status == 0) status = 2;
  return status;
}

}  // namespace app
