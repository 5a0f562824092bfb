// The progress line: while a recording decodes in fast mode and stderr is a
// terminal, how far it has come, rewritten in place and erased at the end.
// Nothing with --quiet, on a pipe or a file, or when the length is unknown.
#include <unistd.h>

#include <algorithm>

#include "app/session.h"
#include "machine/frontends/progress_line.h"

namespace app {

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

}  // namespace app
