#pragma once
// One line on a terminal that tells how far a long decode has come: the
// percentage, the position in the recording of its length, and the speed in
// multiples of real time. It is rewritten in place (carriage return, then
// erase to the end of the line), at most every min_interval of host time, and
// erased at the end, so that nothing of it stays in the terminal.
#include <chrono>
#include <functional>
#include <string>

namespace machine {

class ProgressLine {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  using Writer = std::function<void(const std::string&)>;
  static constexpr std::chrono::milliseconds min_interval{100};

  // total_s: the machine seconds the work takes. write: where the text goes
  // (the terminal); clock: the host's clock, started at construction.
  ProgressLine(double total_s, Writer write, Clock clock = [] { return std::chrono::steady_clock::now(); });

  // The work has come to position_s machine seconds; shown when the last
  // showing is at least min_interval old (the first at once).
  void update(double position_s);
  // Erases the line, if one was shown (at the end, or to let another line
  // through; the next update shows it again).
  void finish();
  bool shown() const { return shown_; }

  // "  42%  4:12 of 10:00  650x real time"; the speed is left out while
  // speed_x is not yet known (0 or less).
  static std::string format(double position_s, double total_s, double speed_x);

 private:
  double total_s_;
  Writer write_;
  Clock clock_;
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point last_shown_{};
  bool shown_ = false;
};

}  // namespace machine
