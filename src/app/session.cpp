#include "app/session.h"

#include <cstdio>
#include <fstream>
#include <iostream>

#include "machine/frontends/sdl_window.h"
#include "shell/program.h"

namespace app {

Session::Session(Options o) : options(std::move(o)) {}
Session::~Session() = default;

int run_feldhell(int argc, char** argv) {
  std::string error;
  auto parsed = parse_options(argc, argv, error);
  if (!parsed) {
    std::cerr << "feldhell: " << error << "\n";
    return 2;
  }
  if (parsed->help) {
    std::cout << usage_text();
    return 0;
  }
  if (parsed->list_devices) return list_audio_devices();
  if (!resolve_pacing_and_display(*parsed, error)) {
    std::cerr << "feldhell: " << error << "\n";
    return 2;
  }
  Session session(std::move(*parsed));
  const Options& o = session.options;
  session.pc = std::make_unique<machine::Pc>(o.board);

  if (!connect_keys(session, error) || !connect_audio_input(session, error) ||
      !connect_audio_output(session, error) || !connect_display(session, error)) {
    std::cerr << "feldhell: " << error << "\n";
    return 2;
  }

  machine::Pc& pc = *session.pc;
  const machine::Pc::RunResult result = pc.run([] {
    program_load();
    return program_main();
  });
  if (o.board.echo_console_to_stdout) std::fflush(stdout);
  if (!result.message.empty()) std::cerr << result.message << "\n";

  int status = result.exit_status;
  if (!o.snapshot_file.empty() && !write_snapshot(pc.display(), o.snapshot_file, error)) {
    std::cerr << "feldhell: " << error << "\n";
    status = status == 0 ? 2 : status;
  }
  if (!o.report_file.empty()) {
    std::ofstream report(o.report_file);
    report << report_json(pc, result);
    if (!report) {
      std::cerr << "feldhell: cannot write the report " << o.report_file << "\n";
      status = status == 0 ? 2 : status;
    }
  }
  return status;
}

}  // namespace app
