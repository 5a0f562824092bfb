/*
 * Two flags per row decide what gets printed: wrote() marks a row, stand() marks the cursor's row
 * as stood and prints the other written ones, and the remaining calls print or drop what is
 * pending. Text is read from the display only at print time, so clearing() and scrolling() must
 * run before the cells change.
 */
#include "machine/services/console_lines.h"

#include <cstdio>
#include <memory>

#include "machine/devices/display/display_adapter.h"

namespace machine {

ConsoleLines::ConsoleLines(const DisplayAdapter& display, Printer print)
    : display_(display), print_(std::move(print)) {}

void ConsoleLines::print_row(int row) {
  std::string line;
  for (int col = 0; col < DisplayAdapter::text_columns; ++col) {
    const uint8_t ch = display_.cell(col, row).ch;
    // A cell never written is blank; what is not plain text shows as '?'.
    line.push_back(ch == 0 ? ' ' : ch < 32 || ch > 126 ? '?' : static_cast<char>(ch));
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  // Cleared before the callback, so the row stays quiet until wrote() marks it again.
  written_[row] = stood_[row] = false;
  if (print_) print_(line);
}

// stood_ is kept, so a row rewritten after it stood still prints when the cursor leaves.
void ConsoleLines::wrote(int row) {
  if (row >= 0 && row < rows) written_[row] = true;
}

void ConsoleLines::left(int row) {
  if (row >= 0 && row < rows && written_[row] && stood_[row]) print_row(row);
}

void ConsoleLines::stand(int cursor_row) {
  for (int row = 0; row < rows; ++row) {
    if (!written_[row]) continue;
    if (row == cursor_row)
      stood_[row] = true;   // printed when the cursor leaves it
    else
      print_row(row);
  }
}

void ConsoleLines::clearing(int top_row, int bottom_row) {
  for (int row = 0; row < rows; ++row) {
    if (!written_[row]) continue;
    const bool erased = row >= top_row && row <= bottom_row;
    if (!erased || stood_[row])
      print_row(row);   // left standing elsewhere, or stood before it is erased
    else
      written_[row] = false;   // a redraw
  }
}

void ConsoleLines::scrolling(int top_row, int bottom_row) {
  if (top_row < 0 || bottom_row >= rows || top_row > bottom_row) return;
  // The top row's text is about to be lost. If it never stood, the shift below simply overwrites
  // its flags.
  if (written_[top_row] && stood_[top_row]) print_row(top_row);
  for (int row = top_row; row < bottom_row; ++row) {
    written_[row] = written_[row + 1];
    stood_[row] = stood_[row + 1];
  }
  written_[bottom_row] = stood_[bottom_row] = false;
}

void ConsoleLines::finish() {
  for (int row = 0; row < rows; ++row)
    if (written_[row]) print_row(row);
}

ConsoleLines::Printer stdout_line_printer() {
  // Shared, because copies of a std::function must all see the same failure.
  auto broken = std::make_shared<bool>(false);
  return [broken](const std::string& line) {
    if (*broken) return;
    if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() || std::fputc('\n', stdout) == EOF ||
        std::fflush(stdout) != 0) {
      *broken = true;   // nobody reads it any more: the run goes on without it
      std::clearerr(stdout);
    }
  };
}

}  // namespace machine
