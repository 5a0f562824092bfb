#include "machine/services/console.h"

#include <cstdio>

#include "machine/core/core.h"
#include "machine/devices/display/display_adapter.h"
#include "machine/devices/keyboard/keyboard.h"
#include "machine/devices/bios/keyboard_service.h"

namespace machine {

Console::Console(Core& core, DisplayAdapter& display, Keyboard& keyboard, bool echo_to_stdout)
    : core_(core), display_(display), keyboard_(keyboard), echo_(echo_to_stdout) {}

void Console::sync_cursor() { display_.set_cursor(left_ - 1 + cursor_x_ - 1, top_ - 1 + cursor_y_ - 1); }

void Console::window(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > 80 || bottom > 25 || left > right || top > bottom) return;
  left_ = left, top_ = top, right_ = right, bottom_ = bottom;
  cursor_x_ = cursor_y_ = 1;
  sync_cursor();
}

void Console::gotoxy(int x, int y) {
  if (x < 1 || y < 1 || x > right_ - left_ + 1 || y > bottom_ - top_ + 1) return;
  cursor_x_ = x, cursor_y_ = y;
  sync_cursor();
}

void Console::clrscr() {
  for (int row = top_; row <= bottom_; ++row)
    for (int col = left_; col <= right_; ++col) display_.set_cell(col - 1, row - 1, {' ', attr_});
  cursor_x_ = cursor_y_ = 1;
  sync_cursor();
}

void Console::clreol() {
  for (int col = left_ - 1 + cursor_x_; col <= right_; ++col)
    display_.set_cell(col - 1, top_ - 1 + cursor_y_ - 1, {' ', attr_});
}

void Console::put_char(char c) {
  if (echo_) std::fputc(c, stdout);
  const int width = right_ - left_ + 1, height = bottom_ - top_ + 1;
  switch (c) {
    case '\r': cursor_x_ = 1; break;
    case '\n': cursor_x_ = 1; ++cursor_y_; break;
    case '\b': if (cursor_x_ > 1) --cursor_x_; break;
    case '\a': break;
    default:
      display_.set_cell(left_ - 1 + cursor_x_ - 1, top_ - 1 + cursor_y_ - 1,
                        {static_cast<uint8_t>(c), attr_});
      if (++cursor_x_ > width) {
        cursor_x_ = 1;
        ++cursor_y_;
      }
  }
  if (cursor_y_ > height) {
    display_.scroll_up(left_ - 1, top_ - 1, right_ - 1, bottom_ - 1, attr_);
    cursor_y_ = height;
  }
  sync_cursor();
}

void Console::put_text(const std::string& text) {
  for (char c : text) put_char(c);
  if (echo_) std::fflush(stdout);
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
  wait_for_key(core_, keyboard_);
  const uint16_t code = keyboard_.take_key();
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
