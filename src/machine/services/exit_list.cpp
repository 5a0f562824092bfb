#include "machine/services/exit_list.h"

#include "machine/core/core.h"

namespace machine {

int ExitList::add(Function f) {
  if (count_ >= capacity) return 1;
  entries_[count_++] = f;
  return 0;
}

void ExitList::exit_program(int status) { terminate(EndReason::program, status); }

void ExitList::terminate(EndReason reason, int status) {
  if (!exiting_) {   // exit called from an exit function ends at once, as in the run time
    exiting_ = true;
    core_.end_run_pending();
    while (count_ > 0) entries_[--count_]();
  }
  core_.end_run(reason, status);
}

}  // namespace machine
