#include "machine/services/console.h"

#include <cstdio>

#include "machine/core/core.h"
#include "machine/devices/display/display_adapter.h"
#include "machine/devices/keyboard/keyboard.h"
#include "machine/devices/bios/keyboard_service.h"

namespace machine {

Console::Console(Core& core, DisplayAdapter& display, Keyboard& keyboard, bool print_lines)
    : core_(core), display_(display), keyboard_(keyboard) {
  if (print_lines) lines_ = std::make_unique<ConsoleLines>(display_, stdout_line_printer());
}

Console::~Console() = default;

void Console::set_line_printer(ConsoleLines::Printer print) {
  lines_ = print ? std::make_unique<ConsoleLines>(display_, std::move(print)) : nullptr;
}

void Console::waiting_for_key() {
  if (lines_) lines_->stand(screen_row());
}

void Console::text_screen_left() {
  if (lines_) lines_->finish();
}

void Console::move_rows(int from_row) {
  if (lines_ && screen_row() != from_row) lines_->left(from_row);
}

void Console::sync_cursor() { display_.set_cursor(left_ - 1 + cursor_x_ - 1, top_ - 1 + cursor_y_ - 1); }

void Console::window(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > 80 || bottom > 25 || left > right || top > bottom) return;
  const int from = screen_row();
  left_ = left, top_ = top, right_ = right, bottom_ = bottom;
  cursor_x_ = cursor_y_ = 1;
  move_rows(from);
  sync_cursor();
}

void Console::gotoxy(int x, int y) {
  if (x < 1 || y < 1 || x > right_ - left_ + 1 || y > bottom_ - top_ + 1) return;
  // Putting the cursor somewhere is laying out the screen: what was written stands.
  if (lines_) lines_->stand(screen_row());
  const int from = screen_row();
  cursor_x_ = x, cursor_y_ = y;
  move_rows(from);
  sync_cursor();
}

void Console::clrscr() {
  if (lines_) lines_->clearing(top_ - 1, bottom_ - 1);
  for (int row = top_; row <= bottom_; ++row)
    for (int col = left_; col <= right_; ++col) display_.set_cell(col - 1, row - 1, {' ', attr_});
  cursor_x_ = cursor_y_ = 1;
  sync_cursor();
}

void Console::clreol() {
  if (lines_) lines_->wrote(screen_row());
  for (int col = left_ - 1 + cursor_x_; col <= right_; ++col)
    display_.set_cell(col - 1, top_ - 1 + cursor_y_ - 1, {' ', attr_});
}

void Console::put_char(char c) {
  const int width = right_ - left_ + 1, height = bottom_ - top_ + 1;
  const int row = screen_row();
  switch (c) {
    case '\r': cursor_x_ = 1; break;
    case '\n':
      if (lines_) lines_->wrote(row);   // a line end makes a line, an empty one too
      cursor_x_ = 1;
      ++cursor_y_;
      break;
    case '\b': if (cursor_x_ > 1) --cursor_x_; break;
    case '\a': break;
    default:
      display_.set_cell(left_ - 1 + cursor_x_ - 1, row, {static_cast<uint8_t>(c), attr_});
      if (lines_) lines_->wrote(row);
      if (++cursor_x_ > width) {
        cursor_x_ = 1;
        ++cursor_y_;
      }
  }
  move_rows(row);
  if (cursor_y_ > height) {
    if (lines_) lines_->scrolling(top_ - 1, bottom_ - 1);
    display_.scroll_up(left_ - 1, top_ - 1, right_ - 1, bottom_ - 1, attr_);
    cursor_y_ = height;
  }
  sync_cursor();
}

void Console::put_text(const std::string& text) {
  for (char c : text) put_char(c);
}

std::string Console::row_text(int row) const {
  std::string line;
  for (int col = 0; col < DisplayAdapter::text_columns; ++col)
    line.push_back(static_cast<char>(display_.cell(col, row - 1).ch));
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

std::string Console::screen_text() const {
  std::string all;
  for (int row = 1; row <= DisplayAdapter::text_rows; ++row) all += row_text(row) + "\n";
  return all;
}

int Console::getch() {
  core_.advance(runtime_call_cycles);
  if (pending_scan_code_ >= 0) {
    const int scan = pending_scan_code_;
    pending_scan_code_ = -1;
    return scan;
  }
  const uint16_t code = static_cast<uint16_t>(keyboard_service(core_, keyboard_, 0, [this] { waiting_for_key(); }));
  const int ch = code & 0xFF;
  if (ch == 0) pending_scan_code_ = code >> 8;
  return ch;
}

bool Console::kbhit() {
  core_.advance(runtime_call_cycles);
  return pending_scan_code_ >= 0 || keyboard_.key_waiting();
}

std::string Console::read_word(size_t max_length) {
  std::string word;
  for (;;) {
    const int c = getch();
    if (c == 0) {   // an extended key: its scan code follows and is dropped
      getch();
      continue;
    }
    if (c == '\r' || c == '\n' || c == ' ' || c == '\t') {
      put_char(c == ' ' || c == '\t' ? ' ' : '\n');
      if (!word.empty()) return word;
      continue;
    }
    if (c == '\b') {
      if (!word.empty()) {
        word.pop_back();
        put_text("\b \b");
      }
      continue;
    }
    if (c == 27) continue;
    if (word.size() < max_length) {
      word.push_back(static_cast<char>(c));
      put_char(static_cast<char>(c));
    }
  }
}

}  // namespace machine
