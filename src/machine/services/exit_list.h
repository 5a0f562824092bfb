#pragma once
// The run time's exit list (atexit) and exit: 32 entries, then refused.
#include <cstddef>

namespace machine {

class Core;

class ExitList {
 public:
  explicit ExitList(Core& core) : core_(core) {}

  static constexpr size_t capacity = 32;
  using Function = void (*)();

  // 0 when registered, non-zero when the list is full (as the run time's atexit).
  int add(Function f);
  size_t size() const { return count_; }
  // Runs the list, last registered first, then ends the program run with status.
  [[noreturn]] void exit_program(int status);
  // Runs the list, once, for a program that exits or is terminated (the
  // machine's termination handler); the run is ending from here on.
  void run_routines();

 private:
  Core& core_;
  Function entries_[capacity] = {};
  size_t count_ = 0;
  bool exiting_ = false;
};

}  // namespace machine
