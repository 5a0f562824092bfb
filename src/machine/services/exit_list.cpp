#include "machine/services/exit_list.h"

#include "machine/core/core.h"

namespace machine {

int ExitList::add(Function f) {
  if (count_ >= capacity) return 1;
  entries_[count_++] = f;
  return 0;
}

void ExitList::exit_program(int status) {
  run_routines();
  core_.end_run(EndReason::program, status);
}

void ExitList::run_routines() {
  if (exiting_) return;   // exit called from an exit function ends at once, as in the run time
  exiting_ = true;
  core_.end_run_pending();
  while (count_ > 0) entries_[--count_]();
}

}  // namespace machine
