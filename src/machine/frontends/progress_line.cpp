#include "machine/frontends/progress_line.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace machine {

namespace {
// m:ss below an hour, h:mm:ss from there on.
std::string clock_text(double seconds) {
  const long total = static_cast<long>(std::floor(std::max(0.0, seconds)));
  char buf[32];
  if (total >= 3600)
    std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  else
    std::snprintf(buf, sizeof buf, "%ld:%02ld", total / 60, total % 60);
  return buf;
}

constexpr const char* erase_line = "\r\033[K";
}  // namespace

ProgressLine::ProgressLine(double total_s, Writer write, Clock clock)
    : total_s_(total_s), write_(std::move(write)), clock_(std::move(clock)), started_(clock_()) {}

std::string ProgressLine::format(double position_s, double total_s, double speed_x) {
  const double position = std::clamp(position_s, 0.0, std::max(total_s, 0.0));
  const int percent = total_s > 0 ? static_cast<int>(std::floor(100.0 * position / total_s)) : 100;
  char buf[160];
  std::snprintf(buf, sizeof buf, "%4d%%  %s of %s", percent, clock_text(position).c_str(), clock_text(total_s).c_str());
  std::string text = buf;
  if (speed_x > 0) {
    std::snprintf(buf, sizeof buf, "  %.0fx real time", speed_x);
    text += buf;
  }
  return text;
}

void ProgressLine::update(double position_s) {
  const auto now = clock_();
  if (shown_ && now - last_shown_ < min_interval) return;
  const double elapsed_s = std::chrono::duration<double>(now - started_).count();
  const double speed_x = elapsed_s > 0 ? std::min(position_s, total_s_) / elapsed_s : 0.0;
  std::string line = "\r";
  line += format(position_s, total_s_, speed_x);
  line += "\033[K";
  write_(line);
  shown_ = true;
  last_shown_ = now;
}

void ProgressLine::finish() {
  if (!shown_) return;
  write_(erase_line);
  shown_ = false;
}

}  // namespace machine
