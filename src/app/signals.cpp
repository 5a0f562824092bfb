/*
 * Turns the first stop signal into a status to poll and a second into an immediate exit, and
 * ignores SIGPIPE.
 */
#include "app/signals.h"

#include <signal.h>
#include <unistd.h>

namespace app {

namespace {
std::atomic<int> stop_status{0};
static_assert(std::atomic<int>::is_always_lock_free, "the flag is set from a signal handler");

void on_stop_signal(int number) {
  // SIGINT is 2, so its status is 130.
  if (stop_status.load() != 0) _exit(128 + number);   // the second one: at once
  stop_status.store(128 + number);
}
}  // namespace

const std::atomic<int>& install_stop_signals() {
  // The static's initialiser runs once, however often this is called.
  static const bool installed = [] {
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls that can be restarted resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (int number : {SIGINT, SIGTERM, SIGHUP}) sigaction(number, &action, nullptr);
    return true;
  }();
  (void)installed;
  return stop_status;
}

void ignore_closed_pipes() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(SIGPIPE, &action, nullptr);
}

}  // namespace app
