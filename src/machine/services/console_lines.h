#pragma once
// The text screen as lines for a pipe, a file or a terminal without a window:
// each line the program writes and leaves standing is printed once, as it is
// on the screen; a line the program writes and erases again before it stood
// (the transmit screen's text waiting to be sent, redrawn for every character
// sent and typed) is a redraw and is not printed.
//
// What is written stands once the program has done with it for the moment:
// it waits for a key that is not there yet, puts the cursor somewhere with
// gotoxy, clears another part of the screen, opens the graphics screen, or the
// run ends. A line that stood is printed when the cursor leaves it (a line
// end, a wrap, a move to another row) or when it is cleared or scrolled away,
// with what the screen then shows on it; other finished lines at the moment
// they stand. A line rewritten in place (a level shown again at the same
// place) is printed once, as it was left; a line scrolled away before it
// stood is part of a redraw, as the text waiting to be sent is when it holds
// more lines than its window.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace machine {

class DisplayAdapter;

class ConsoleLines {
 public:
  using Printer = std::function<void(const std::string& line)>;   // one line, without its line end
  static constexpr int rows = 25;

  ConsoleLines(const DisplayAdapter& display, Printer print);

  // Rows are the screen's, 0 to 24.
  void wrote(int row);                       // a character or a line end was put on the row
  void left(int row);                        // the cursor went from the row to another
  void stand(int cursor_row);                // what is written has stood
  void clearing(int top_row, int bottom_row);  // before the rows are blanked
  void scrolling(int top_row, int bottom_row);  // before the rows move up by one
  void finish();                             // the text screen left: every written row printed

 private:
  void print_row(int row);

  const DisplayAdapter& display_;
  Printer print_;
  std::array<bool, rows> written_{};   // written since it was last printed
  std::array<bool, rows> stood_{};     // and has stood since
};

// Prints each line to stdout, flushed, until a write fails (a closed pipe:
// EPIPE with SIGPIPE ignored); after that nothing more is written there.
ConsoleLines::Printer stdout_line_printer();

}  // namespace machine
