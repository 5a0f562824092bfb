#include "machine/runtime/dos.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "machine/pc.h"
#include "machine/services/dos_files.h"
#include "machine/devices/bios/keyboard_service.h"

namespace dos {

using machine::Core;
using machine::Pc;
using machine::runtime_call_cycles;

uint8_t inportb(uint16_t port) { return Pc::current().core().port_in(port); }
void outportb(uint16_t port, uint8_t value) { Pc::current().core().port_out(port, value); }
void disable() { Pc::current().core().cli(); }
void enable() {
  Core& core = Pc::current().core();
  core.sti();
  core.safe_point();
}
void idle() { Pc::current().core().idle(); }
void idle_awaiting_input() { Pc::current().core().idle_awaiting_input(); }

InterruptHandler getvect(int number) {
  Core& core = Pc::current().core();
  core.advance(runtime_call_cycles);
  return core.vector(static_cast<uint8_t>(number));
}

void setvect(int number, InterruptHandler handler) {
  Core& core = Pc::current().core();
  core.advance(runtime_call_cycles);
  core.set_vector(static_cast<uint8_t>(number), handler);
}

int atexit(void (*function)()) { return Pc::current().exit_list().add(function); }
void exit(int status) { Pc::current().exit_list().exit_program(status); }

void* farmalloc(uint32_t bytes) {
  Pc& pc = Pc::current();
  pc.core().advance(runtime_call_cycles);
  return pc.memory().allocate(bytes);
}
void farfree(void* block) { Pc::current().memory().release(block); }

void delay(unsigned milliseconds) { Pc::current().core().wait_cycles(machine::cycles_from_ms(milliseconds)); }

int bioskey(int cmd) {
  Pc& pc = Pc::current();
  pc.core().advance(runtime_call_cycles);
  return machine::keyboard_service(pc.core(), pc.keyboard(), cmd, [&pc] { pc.console().waiting_for_key(); });
}

int int86(int number, Registers* in, Registers* out) {
  Pc& m = Pc::current();
  m.core().advance(runtime_call_cycles);
  *out = *in;
  // Video BIOS, AX = 1010h: set one colour register BX to DH (red), CH (green), CL (blue).
  if (number == 0x10 && in->x.ax == 0x1010) {
    m.display().set_colour_register(in->x.bx, machine::Rgb6{in->h.dh, in->h.ch, in->h.cl});
  }
  return out->x.ax;
}

// ---- console ----
namespace {
machine::Console& console() {
  Pc& pc = Pc::current();
  pc.core().advance(runtime_call_cycles);
  return pc.console();
}
std::string vformat(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
  return text;
}
}  // namespace

void clrscr() { console().clrscr(); }
void clreol() { console().clreol(); }
void gotoxy(int x, int y) { console().gotoxy(x, y); }
int wherex() { return console().wherex(); }
int wherey() { return console().wherey(); }
void window(int left, int top, int right, int bottom) { console().window(left, top, right, bottom); }
void textcolor(int colour) { console().textcolor(colour); }
void textbackground(int colour) { console().textbackground(colour); }
int putch(int c) {
  console().put_char(static_cast<char>(c));
  return c;
}
int cputs(const char* text) {
  console().put_text(text);
  return 0;
}

namespace {
// Both print at the cursor of the text window: the console does no more.
int print_formatted(const char* format, va_list args) {
  const std::string text = vformat(format, args);
  console().put_text(text);
  return static_cast<int>(text.size());
}
}  // namespace

int printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = print_formatted(format, args);
  va_end(args);
  return n;
}

int cprintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = print_formatted(format, args);
  va_end(args);
  return n;
}

int getch() { return console().getch(); }
int kbhit() { return console().kbhit() ? 1 : 0; }

int scan_word(char* buffer, int capacity) {
  if (capacity <= 0) return 0;
  const std::string word = console().read_word(static_cast<size_t>(capacity - 1));
  std::memcpy(buffer, word.c_str(), word.size() + 1);
  return 1;
}

// ---- files ----
namespace {
machine::DosFiles& files() {
  Pc& pc = Pc::current();
  pc.core().advance(runtime_call_cycles);
  return pc.files();
}
// The stream, if it is one that is open; a stale or null pointer gives nothing.
machine::DosStream* open_stream(FILE* stream) { return files().is_open(stream) ? stream : nullptr; }

void copy_name(char (&to)[13], const std::string& from) {
  const size_t n = std::min(from.size(), sizeof to - 1);
  std::memcpy(to, from.data(), n);
  to[n] = '\0';
}

int fill_found(ffblk* block, const std::optional<machine::DosFiles::Found>& found) {
  if (!found) return -1;
  copy_name(block->name, found->name);
  copy_name(block->search_last, found->name);
  block->attrib = 0;
  block->size_bytes = found->size_bytes;
  return 0;
}
}  // namespace

int access(const char* name, int mode) { return name != nullptr && files().exists(name) ? 0 : -1; }

FILE* fopen(const char* name, const char* mode) {
  if (name == nullptr || mode == nullptr) return nullptr;
  return files().open(name, mode);
}

int fclose(FILE* stream) { return files().close(stream); }

int fgetc(FILE* stream) {
  machine::DosStream* s = open_stream(stream);
  return s ? s->get_char() : EOF;
}

int feof(FILE* stream) {
  machine::DosStream* s = open_stream(stream);
  return s && s->at_end() ? 1 : 0;
}

int fprintf(FILE* stream, const char* format, ...) {
  machine::DosStream* s = open_stream(stream);
  if (!s) return EOF;
  va_list args;
  va_start(args, format);
  const std::string text = vformat(format, args);
  va_end(args);
  return s->write(text) ? static_cast<int>(text.size()) : EOF;
}

int fscan_word(FILE* stream, char* buffer, int capacity) {
  machine::DosStream* s = open_stream(stream);
  if (!s || capacity <= 0) return EOF;
  const auto word = s->read_word(static_cast<size_t>(capacity - 1));
  if (!word) return EOF;
  std::memcpy(buffer, word->c_str(), word->size() + 1);
  return 1;
}

int findfirst(const char* pattern, ffblk* block, int attrib) {
  if (pattern == nullptr || block == nullptr) return -1;
  const size_t n = std::strlen(pattern);
  if (n >= sizeof block->search_pattern) return -1;
  std::memcpy(block->search_pattern, pattern, n + 1);
  block->search_last[0] = '\0';
  return fill_found(block, files().find(block->search_pattern, ""));
}

int findnext(ffblk* block) {
  if (block == nullptr) return -1;
  block->search_pattern[sizeof block->search_pattern - 1] = '\0';
  block->search_last[sizeof block->search_last - 1] = '\0';
  return fill_found(block, files().find(block->search_pattern, block->search_last));
}

}  // namespace dos
