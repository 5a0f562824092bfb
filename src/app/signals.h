#pragma once
// SIGINT, SIGTERM and SIGHUP end the run at the machine's next event, as the
// machine's own end of a run does, with every output written and closed and
// the conventional status (128 + the signal's number). A second signal while
// that goes on ends the process at once.
#include <atomic>

namespace app {

// Installs the handlers (once); the flag is 0 until a signal came, then 128 + its number.
const std::atomic<int>& install_stop_signals();

// A reader that goes away (`feldhell ... | head -1`) never ends the run:
// SIGPIPE is ignored, and a write to the closed pipe only fails (EPIPE), so
// that the run goes on and finishes its outputs as at any other end.
void ignore_closed_pipes();

}  // namespace app
