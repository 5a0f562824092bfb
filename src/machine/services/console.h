#pragma once
// The run time's console on the 80x25 text screen: a text window, the cursor
// within it, colours, teletype output with scrolling, and keyboard input.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "machine/services/console_lines.h"

namespace machine {

class Core;
class DisplayAdapter;
class Keyboard;

class Console {
 public:
  // print_lines: the lines of the text screen go to stdout as well (console_lines.h).
  Console(Core& core, DisplayAdapter& display, Keyboard& keyboard, bool print_lines);
  ~Console();

  // Window corners and cursor positions are 1-based, as the run time's are.
  void window(int left, int top, int right, int bottom);
  void gotoxy(int x, int y);   // within the window; ignored when outside it
  int wherex() const { return cursor_x_; }
  int wherey() const { return cursor_y_; }
  void textcolor(int colour) { attr_ = static_cast<uint8_t>((attr_ & 0xF0) | (colour & 0x0F)); }
  void textbackground(int colour) { attr_ = static_cast<uint8_t>((attr_ & 0x0F) | ((colour & 0x07) << 4)); }
  void textattr(int attr) { attr_ = static_cast<uint8_t>(attr); }
  uint8_t attr() const { return attr_; }
  void clrscr();
  void clreol();
  // Teletype output at the cursor: CR, LF (which also returns, as DOS output does),
  // backspace, bell; the window scrolls at its bottom.
  void put_char(char c);
  void put_text(const std::string& text);
  // The whole screen, as text rows (for tests and the log).
  std::string screen_text() const;
  std::string row_text(int row) const;   // row 1..25 of the screen

  // Keyboard.
  int getch();     // waits; an extended key gives 0, then its scan code
  bool kbhit();
  // Reads one word as scanf("%s") does: leading blanks and line ends are
  // skipped, the word ends at a blank or Enter; typed keys are echoed.
  std::string read_word(size_t max_length);

  // The program waits for a key that has not come: what it wrote has stood.
  void waiting_for_key();
  // The text screen is left for the graphics screen or at the end of the
  // run: the lines written on it are printed.
  void text_screen_left();
  // Where the screen's lines go (tests); nullptr prints none.
  void set_line_printer(ConsoleLines::Printer print);

 private:
  void sync_cursor();
  int screen_row() const { return top_ - 1 + cursor_y_ - 1; }
  // The cursor goes to another row: the row it leaves is done with.
  void move_rows(int from_row);

  Core& core_;
  DisplayAdapter& display_;
  Keyboard& keyboard_;
  int left_ = 1, top_ = 1, right_ = 80, bottom_ = 25;
  int cursor_x_ = 1, cursor_y_ = 1;
  uint8_t attr_ = 0x07;
  int pending_scan_code_ = -1;
  std::unique_ptr<ConsoleLines> lines_;   // when the screen's lines are printed
};

}  // namespace machine
