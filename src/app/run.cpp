// One run of feldhell, step by step: the command line, the plan, the files
// checked, the station, the board and its front-ends in their order, the
// program's run, and every output finished.
#include <cstdio>
#include <iostream>
#include <vector>

#include "app/messages.h"
#include "app/private_folder.h"
#include "app/run_files.h"
#include "app/session.h"
#include "app/signals.h"
#include "app/text_reading.h"
#include "machine/frontends/key_script_parser.h"
#include "machine/frontends/library_messages.h"
#include "machine/frontends/progress_line.h"
#include "machine/frontends/sdl_capture.h"
#include "machine/frontends/sdl_window.h"
#include "machine/frontends/tape_recorder.h"
#include "machine/frontends/timing_log.h"
#include "machine/radio/rig_control.h"
#include "machine/radio/waterfall_analysis.h"
#include "shell/program.h"

namespace app {

Session::Session(Options o) : options(std::move(o)) {}
Session::~Session() = default;

namespace {

// --help, --version, --list-devices, --list-rigs: answered without a run.
std::optional<int> answer_query(const Options& o) {
  if (o.help || o.version) {
    std::cout << (o.help ? std::string(usage_text()) : version_text() + "\n") << std::flush;
    if (!std::cout) {
      say(std::string("cannot write the ") + (o.help ? "help text" : "version") + " to standard output");
      return 2;
    }
    return 0;
  }
  // Before anything starts SDL: the libraries' own messages only when asked for.
  machine::show_library_messages(o.verbose);
  if (o.list_devices) return list_audio_devices();
  if (o.list_rigs) return list_rigs();
  return std::nullopt;
}

int refused(const std::string& error) {
  say(error);
  return 2;
}

}  // namespace

int run_feldhell(int argc, char** argv) {
  std::string error;
  auto parsed = parse_options(argc, argv, error);
  if (!parsed) return refused(error);
  if (const std::optional<int> answered = answer_query(*parsed)) return *answered;
  ignore_closed_pipes();

  // The plan. The radio first: its guard is a fork, made while the process has one thread.
  std::unique_ptr<machine::RigControl> rig;
  std::unique_ptr<machine::SdlCapture> default_capture;
  if (!open_rig(*parsed, rig, error) || !resolve_run_options(*parsed, default_capture, error)) return refused(error);
  Session session(std::move(*parsed));
  session.rig = std::move(rig);
  session.default_capture = std::move(default_capture);
  const Options& o = session.options;

  // Every file checked before anything is written (the key script is read
  // first for its snapshot lines); then the station file may be.
  if (!read_key_script(session, error) ||
      !check_run_files(run_files(o, session.key_script ? session.key_script->snapshot_paths
                                                       : std::vector<std::string>{}),
                       error) ||
      !settle_station(session, error))
    return refused(error);

  // The board and its front-ends, in this order: the window after the radio's
  // audio (it shows its shift and waterfall), the output file last, when
  // everything that can fail at start has been opened.
  session.pc = std::make_unique<machine::Pc>(o.board);
  prepare_timing_log(session);
  RadioInput radio_input;
  if (!connect_keys(session, error) || !connect_serial_lines(session, error) ||
      !connect_audio_input(session, radio_input, error) || !connect_display(session, radio_input, error) ||
      !connect_tape(session, error) || !connect_audio_output(session, error))
    return refused(error);
  connect_text_reading(session);
  connect_timing_log(session);
  connect_progress(session);

  machine::Pc& pc = *session.pc;
  pc.core().set_stop_request(&install_stop_signals());
  const machine::Pc::RunResult result = pc.run([] {
    program_load();
    return program_main();
  });
  return finish_outputs(session, result);
}

}  // namespace app
