#pragma once
// How a program run ends. The machine unwinds the program with RunEnded when
// the program calls exit, or when the machine itself ends the run.
#include <string>

namespace machine {

enum class EndReason { program, stop_at, end_of_input, no_key_input, window_closed, signal, input_error, fault };

const char* end_reason_name(EndReason reason);

struct RunEnded {
  EndReason reason = EndReason::program;
  int status = 0;
  std::string message;   // a line for standard error, when the machine ended the run
};

}  // namespace machine
