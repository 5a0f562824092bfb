/*
 * Silences stderr by pointing its descriptor at /dev/null while a counted scope lives: the first
 * scope in redirects, the last one out restores.
 */
#include "machine/frontends/library_messages.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace machine {

namespace {
std::atomic<bool> messages_shown{false};
// Nested quiet scopes (a subsystem started inside a quiet open) share one redirection.
std::mutex quiet_mutex;
int quiet_depth = 0;
// Stays -1 when the open, the duplicate or the dup2 fails; the last scope then has nothing to
// restore.
int quiet_saved_fd = -1;
}  // namespace

void show_library_messages(bool shown) { messages_shown.store(shown); }
bool library_messages_shown() { return messages_shown.load(); }

QuietLibraryCalls::QuietLibraryCalls() {
  if (messages_shown.load()) return;
  std::lock_guard<std::mutex> lock(quiet_mutex);
  // Kept per scope, so the depth stays balanced even if the setting changes before the destructor
  // runs.
  counted_ = true;
  if (quiet_depth++ > 0) return;
  std::fflush(stderr);
  const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null_fd < 0) return;
  quiet_saved_fd = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
  if (quiet_saved_fd >= 0 && ::dup2(null_fd, STDERR_FILENO) < 0) {
    ::close(quiet_saved_fd);
    quiet_saved_fd = -1;
  }
  ::close(null_fd);
}

QuietLibraryCalls::~QuietLibraryCalls() {
  if (!counted_) return;
  std::lock_guard<std::mutex> lock(quiet_mutex);
  if (--quiet_depth > 0) return;
  // Text still buffered goes to /dev/null before stderr comes back.
  std::fflush(stderr);
  if (quiet_saved_fd >= 0) {
    ::dup2(quiet_saved_fd, STDERR_FILENO);
    ::close(quiet_saved_fd);
    quiet_saved_fd = -1;
  }
}

}  // namespace machine
