#pragma once
// The run-time services a DOS program calls: port I/O, the interrupt flag,
// interrupt vectors, the exit list, far memory, the millisecond wait, the BIOS
// keyboard and video services, and the console. Each call is a safe point of
// the machine: it costs machine time and may let the timer interrupt in.
#include <cstdint>

namespace machine {
class DosStream;
}

namespace dos {

using InterruptHandler = void (*)();

// ---- ports and the processor ----
uint8_t inportb(uint16_t port);
void outportb(uint16_t port, uint8_t value);
void disable();   // clear the interrupt flag
void enable();    // set the interrupt flag
// The stand-in for HLT: a busy wait on memory that an interrupt writes calls it
// in its loop body, so that machine time reaches the next interrupt.
void idle();
// The same where the program has nothing to do but wait for input (the idle
// call a DOS program makes while it waits for the user): once no key can
// come and the recording is over, a run without a stop-at ends there, with
// the exit list run. A plain idle() never ends the run so.
void idle_awaiting_input();

// ---- interrupt vectors (DOS functions 35h and 25h) ----
InterruptHandler getvect(int number);
void setvect(int number, InterruptHandler handler);

// ---- program end ----
int atexit(void (*function)());   // 0 when registered; non-zero when the list (32) is full
[[noreturn]] void exit(int status);

// ---- memory ----
void* farmalloc(uint32_t bytes);   // nullptr when conventional memory does not hold it
void farfree(void* block);

// ---- time ----
void delay(unsigned milliseconds);

// ---- BIOS keyboard (interrupt 16h) ----
// cmd 0: wait for and take a key; 1: the waiting key without taking it, 0 if
// none; 2: the shift flags.
int bioskey(int cmd);

// ---- software interrupts (the video BIOS, interrupt 10h) ----
struct WordRegisters {
  uint16_t ax, bx, cx, dx, si, di, cflag, flags;
};
struct ByteRegisters {
  uint8_t al, ah, bl, bh, cl, ch, dl, dh;
};
union Registers {
  WordRegisters x;
  ByteRegisters h;
};
int int86(int number, Registers* in, Registers* out);

// ---- console (80x25 text screen) ----
void clrscr();
void clreol();
void gotoxy(int x, int y);
int wherex();
int wherey();
void window(int left, int top, int right, int bottom);
void textcolor(int colour);
void textbackground(int colour);
int putch(int c);
int cputs(const char* text);
int printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int cprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int getch();
int kbhit();
// scanf("%s", buffer) with a buffer of `capacity` bytes: the word is cut to fit.
int scan_word(char* buffer, int capacity);

// ---- files in the current directory (DOS functions 3Ch..43h, 4Eh, 4Fh) ----
// Names are matched case-insensitively; a name with '/', '\\', ':' or ".."
// is refused. Text streams: CR LF written for each line end; CR LF and LF
// read as one; Ctrl-Z ends the file. A stream opened "wt" replaces its file
// only when fclose finds everything written.
using FILE = machine::DosStream;
int access(const char* name, int mode);   // 0 when the file exists, -1 when not
FILE* fopen(const char* name, const char* mode);   // "rt" or "wt"; nullptr on failure
int fclose(FILE* stream);                          // 0, or EOF when the file could not be written whole
int fgetc(FILE* stream);                           // the next character, or EOF
int feof(FILE* stream);                            // non-zero once a read has met the end
int fprintf(FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
// fscanf(stream, "%s\n", buffer) with a buffer of `capacity` bytes: the word
// is cut to fit and the rest of it skipped, then the blanks and line ends
// after it. 1 when a word was read; EOF, with the buffer unchanged, when none.
int fscan_word(FILE* stream, char* buffer, int capacity);

// The record of find-first / find-next.
struct ffblk {
  char search_pattern[80];   // kept by the run time for findnext
  char search_last[13];
  uint8_t attrib;
  uint32_t size_bytes;
  char name[13];             // the 8.3 name found, upper case
};
// Normal files only (no directories, no hidden files), 8.3 names only, in
// name order. 0 when a file was found, -1 when there is none (more).
int findfirst(const char* pattern, ffblk* block, int attrib);
int findnext(ffblk* block);

}  // namespace dos
