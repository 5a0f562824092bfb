/*
 * Carries one run from the command line to the exit status. The options are parsed and settled
 * first, then moved into a Session that also takes over the radio and capture device already
 * opened. Input files and output paths are checked, the board is built from the settled options,
 * and the front-ends are attached to it before the program runs. Afterwards the outputs are
 * finished one by one, a failure in one not keeping the next from being tried. Failures before the
 * run return 2 at once.
 */
#include "app/session.h"

#include <cstdio>
#include <vector>
#include <iostream>

#include "app/output_files.h"
#include "app/private_folder.h"
#include "app/run_files.h"
#include "app/signals.h"
#include "machine/devices/soundblaster/analog_output.h"
#include "machine/frontends/key_script_parser.h"
#include "machine/frontends/sdl_capture.h"
#include "machine/frontends/progress_line.h"
#include "machine/frontends/sdl_start.h"
#include "machine/frontends/timing_log.h"
#include "machine/frontends/sdl_window.h"
#include "machine/radio/waterfall_analysis.h"
#include "machine/frontends/tape_recorder.h"
#include "machine/radio/rig_control.h"
#include "shell/program.h"

namespace app {

Session::Session(Options o) : options(std::move(o)) {}
// Defined here because the header forward-declares many of the types held by unique_ptr, and
// destroying those needs the complete types.
Session::~Session() = default;

int run_feldhell(int argc, char** argv) {
  std::string error;
  auto parsed = parse_options(argc, argv, error);
  if (!parsed) {
    std::cerr << "feldhell: " << error << "\n";
    return 2;
  }
  if (parsed->help || parsed->version) {
    std::cout << (parsed->help ? std::string(usage_text()) : version_text() + "\n") << std::flush;
    // The flush above pushes the text out, so a full disk or closed output shows in the stream
    // state here. With both flags given, help wins.
    if (!std::cout) {
      std::cerr << "feldhell: cannot write the " << (parsed->help ? "help text" : "version") << " to standard output\n";
      return 2;
    }
    return 0;
  }
  // Before anything starts SDL: the libraries' own messages only when asked for.
  machine::show_library_messages(parsed->verbose);
  if (parsed->list_devices) return list_audio_devices();
  if (parsed->list_rigs) return list_rigs();
  ignore_closed_pipes();
  // The radio first: its guard is a fork, made while the process has one thread.
  std::unique_ptr<machine::RigControl> rig;
  std::unique_ptr<machine::SdlCapture> default_capture;
  // The order matters: choosing the input may replace a missing capture device with the demo, and
  // the pacing is then worked out from the input as settled.
  if (!open_rig(*parsed, rig, error) || !choose_audio_input(*parsed, default_capture, error) ||
      !resolve_pacing_and_display(*parsed, error)) {
    std::cerr << "feldhell: " << error << "\n";
    return 2;
  }
  // Needs the display already resolved, since it names a default tape only for a demo run whose
  // display is "none".
  settle_demo_run(*parsed);
  // From here parsed is moved from; the settled options are read through session.options.
  Session session(std::move(*parsed));
  session.rig = std::move(rig);
  session.default_capture = std::move(default_capture);
  const Options& o = session.options;
  // Every file checked before anything is written: the key script is read first for its snapshot lines.
  if (!read_key_script(session, error) ||
      !check_run_files(run_files(o, session.key_script ? session.key_script->snapshot_paths
                                                       : std::vector<std::string>{}),
                       error) ||
      !settle_station(session, error)) {
    std::cerr << "feldhell: " << error << "\n";
    return 2;
  }
  // Pacing, followers and console echo were written into o.board above, so the board cannot be
  // built earlier.
  session.pc = std::make_unique<machine::Pc>(o.board);
  // The observe functions wrap a front-end only if the log exists when it is connected.
  prepare_timing_log(session);

  // The output file comes last: everything that can fail at start has been opened by then.
  if (!connect_keys(session, error) || !connect_serial_lines(session, error) || !connect_audio_input(session, error) ||
      !connect_display(session, error) || !connect_tape(session, error) || !connect_audio_output(session, error)) {
    std::cerr << "feldhell: " << error << "\n";
    return 2;
  }
  // Does nothing without a window, so it has to follow connect_display.
  connect_timing_log(session);
  // Uses the recording's length, which is noted while the audio input is being connected.
  connect_progress(session);

  machine::Pc& pc = *session.pc;
  pc.core().set_stop_request(&install_stop_signals());
  const machine::Pc::RunResult result = pc.run([] {
    program_load();
    return program_main();
  });
  // Echoed console text still in the stdio buffer goes out before the closing message on stderr.
  if (o.board.echo_console_to_stdout) std::fflush(stdout);
  if (!result.message.empty()) std::cerr << result.message << "\n";

  int status = result.exit_status;
  if (machine::AnalogOutput* output = pc.card_output(); output && !output->sink().error().empty()) {
    std::cerr << "feldhell: " << output->sink().error() << "\n";
    // An output failure raises 0 to 2 but keeps another status: a program that ended with 3 still
    // gives 3.
    status = status == 0 ? 2 : status;
  }
  if (!o.snapshot_file.empty() && !write_snapshot(pc.display(), o.snapshot_file, error)) {
    std::cerr << "feldhell: " << error << "\n";
    status = status == 0 ? 2 : status;
  }
  // A gap in the playback is reported but leaves the status alone.
  if (const std::string notice = live_output_notice(session); !notice.empty()) std::cerr << "feldhell: " << notice << "\n";
  if (!finish_tape(session, error)) {
    std::cerr << "feldhell: " << error << "\n";
    status = status == 0 ? 2 : status;
  }
  if (!o.report_file.empty() && !write_whole_file(o.report_file, report_json(pc, result, session.rig.get()), error)) {
    std::cerr << "feldhell: " << error << "\n";
    status = status == 0 ? 2 : status;
  }
  if (!write_timing_log(session, error)) {
    std::cerr << "feldhell: " << error << "\n";
    status = status == 0 ? 2 : status;
  }
  // These flags were set by handlers during the run, which printed the reason then; here they just
  // affect the status.
  if ((session.script_failed || session.print_screen_failed) && status == 0) status = 2;
  return status;
}

}  // namespace app
