#include "transmitter/transmit_screen.h"

#include <cstdio>
#include <cstring>

#include "common/settings.h"
#include "soundcard/dsp.h"
#include "soundcard/fm.h"
#include "soundcard/mixer.h"
#include "timing/timer.h"
#include "transmitter/cwid.h"
#include "transmitter/encoder.h"
#include "transmitter/keying.h"

char pword[321];
dos::ffblk ffblk;
dos::FILE* in = nullptr;
char msgfiles[6][15];
int16_t msgcount = 0;
int16_t donecnt = 0;
int16_t done = 0;
int16_t mg = 0;
int16_t finish = 0;
int16_t c = 0;
int16_t inc = 0;
int16_t txopen = 0;

namespace {
constexpr uint16_t key_f2 = 0x3C00;
constexpr uint16_t key_f3 = 0x3D00;
constexpr uint16_t key_f5 = 0x3F00;
constexpr uint16_t key_f6 = 0x4000;
constexpr uint16_t key_escape = 0x011B;
constexpr uint16_t key_left = 0x4B00;
constexpr uint16_t key_right = 0x4D00;
constexpr uint8_t char_escape = 27;
constexpr uint8_t char_backspace = 8;

constexpr int16_t text_max = 319;
constexpr int16_t low_backlog = 10;   // encode the next character below this many queued half-pixels
constexpr uint8_t tune_block = 127;
constexpr int16_t files_max = 6;

// The 8250's modem control register of COM1 and COM2; bit 1 drives RTS.
constexpr uint16_t modem_control[2] = {0x3FC, 0x2FC};
constexpr uint8_t rts_bit = 0x02;

constexpr uint8_t master_left = 0x30;
constexpr uint8_t master_right = 0x31;

// Registered once per run: the exit list holds only 32 entries.
int16_t txexit_set = 0;

int16_t backlog() { return static_cast<int16_t>(lacount - lbcount); }

// Whether text encoded from pword is still on its way out: the queue count
// just after its last character, and 1 until the keying handler has taken a
// half-pixel beyond it (the last one of the text then has had its full time).
int16_t textend = 0;
int16_t sending = 0;

void sendchar(uint8_t ch) {
  transchar(ch);
  textend = lacount;
  sending = 1;
}

// The halt of a pass with nothing to do. While text is waiting or on its way
// out the screen is busy; otherwise only a key can change what it does (it
// sends idle fill, or a file number or the end of a tune-up is awaited), and
// the halt says so: a run whose input is over may end there. Every loop that
// queues halts here between its characters, so the count is looked at long
// before the keying handler could run 32768 half-pixels past it.
void txidle(int16_t textwaiting) {
  if (sending && static_cast<int16_t>(lbcount - textend) > 0) sending = 0;
  if (textwaiting || sending)
    dos::idle();
  else
    dos::idle_awaiting_input();
}

// Push-to-talk through RTS; the register's other bits are kept. comp 99: no port.
void ptt(int16_t on) {
  if (comp != 0 && comp != 1) return;
  const uint16_t port = modem_control[comp];
  const uint8_t mcr = inportb(port);
  outportb(port, static_cast<uint8_t>(on ? (mcr | rts_bit) : (mcr & ~rts_bit)));
}

// The text window shows what waits to be sent. It is text, not a format: '%' is in the font.
void showtext() {
  dos::clrscr();
  dos::printf("%s", pword);
}

// The menu; after a tune-up without the F6 line and without storing the file list again.
void txmenu(int16_t tuned) {
  dos::clrscr();
  dos::gotoxy(20, 1);
  dos::printf("F E L D H E L L   T R A N S M I S S I O N");
  dos::printf("\n\n<ESC> to return to Reception");
  if (tuned)
    dos::printf("\n\nF2 followed by .MSG no. to send Text File");
  else
    dos::printf("\nF2 followed by .MSG no. to send Text File");
  dos::printf("\nF3 to set output level to TX");
  dos::printf("\nF5 to send CW ID");
  if (!tuned) dos::printf("\nF6 to clear TX Buffer");
  dos::printf("\n\n<backspace> to correct errors (but be quick!)");
  dos::gotoxy(1, 10);
  // Bits 2..0 of the register are not part of the level: masked as the receive panel does.
  mg = static_cast<int16_t>((mixerread(master_left) >> 2) & 0x3E);
  dos::printf("Master Gain = -%idB", 62 - mg);

  done = static_cast<int16_t>(dos::findfirst("*.msg", &ffblk, 0));
  if (done != 0) {
    dos::printf("\n\n There are No .MSG files available \n\n:");
    return;
  }
  dos::printf("\n\n.MSG files available :\n\n");
  // Rows 14 to 19 and msgfiles hold six: later files are not listed.
  for (donecnt = 1; done == 0 && donecnt <= files_max; donecnt++) {
    dos::printf("%i %s\n", donecnt, ffblk.name);
    if (!tuned) {
      std::strncpy(msgfiles[donecnt - 1], ffblk.name, sizeof msgfiles[0] - 1);
      msgfiles[donecnt - 1][sizeof msgfiles[0] - 1] = 0;
      msgcount = donecnt;
    }
    done = static_cast<int16_t>(dos::findnext(&ffblk));
  }
}

// F2: idle spaces until a key, then that key names the file. Its text goes
// after what already waits, up to 319 characters in all.
void loadmsg() {
  do {
    if (backlog() < low_backlog)
      transchar(' ');
    else
      txidle(0);   // the text waits here: it is not being sent
  } while (dos::bioskey(1) == 0);
  // The whole key is taken: an extended key leaves no second code behind.
  inc = static_cast<int16_t>((dos::bioskey(0) & 0xFF) - 48);
  const bool listed = inc >= 1 && inc <= msgcount;
  in = listed ? dos::fopen(msgfiles[inc - 1], "rt") : nullptr;
  if (in == nullptr) {
    // A key that names no listed file is a file that cannot be opened.
    dos::printf("Cannot open file %s%%.TXT\n", listed ? msgfiles[inc - 1] : "");
    dos::printf("Press any key to continue  :");
    dos::bioskey(0);
    return;
  }
  int16_t end = static_cast<int16_t>(std::strlen(pword));
  while (end < text_max) {
    const int ch = dos::fgetc(in);
    if (ch == EOF) break;
    if (ch == 0) continue;   // a terminator inside the text would hide the rest
    pword[end++] = static_cast<char>(ch);
    pword[end] = 0;
  }
  dos::fclose(in);
  in = nullptr;
}

// F3: a steady tone of solid blocks while the arrows step the master level.
void tuneup() {
  dos::window(1, 1, 80, 25);
  dos::textbackground(0);
  dos::clrscr();
  dos::textcolor(7);
  dos::gotoxy(20, 1);
  dos::printf("Tune Up Routine");
  dos::printf("\n\nKey Left/Right Arrows to ");
  dos::printf("Lower/Raise O/P level");
  dos::printf("\nEsc to finish");
  // The gain line is printed when it changes: printing the same text on
  // every pass would look the same and only load the console.
  int16_t shown = -1;
  do {
    int16_t busy = 0;
    if (backlog() < low_backlog) {
      transchar(tune_block);
      busy = 1;
    }
    if (mg != shown) {
      dos::gotoxy(1, 10);
      dos::printf("Master Gain = -%idB    ", 62 - mg);
      shown = mg;
    }
    if (dos::bioskey(1) != 0) {
      busy = 1;
      c = static_cast<int16_t>(dos::bioskey(0));
      const uint16_t code = static_cast<uint16_t>(c);
      if (code == key_left || code == key_right) {
        mg = static_cast<int16_t>((code == key_left ? mg - 2 : mg + 2) & 0x3E);
        const uint8_t level = static_cast<uint8_t>((mg * 4) & 0xF8);
        mixerwrite(master_left, level);
        mixerwrite(master_right, level);
      }
    }
    if (!busy) txidle(0);   // the tone holds until Escape
  } while (static_cast<uint16_t>(c) != key_escape);
  txmenu(1);
  morsewind();
}

// One key in c. True for Backspace, which ends the key handling of the pass.
bool txkey() {
  const uint16_t code = static_cast<uint16_t>(c);
  const uint8_t ch = static_cast<uint8_t>(code & 0xFF);
  if (code == key_f6) {
    std::memset(pword, 0, sizeof pword);
    dos::clrscr();
  } else if (code == key_f2) {
    loadmsg();
  } else if (code == key_f5) {
    cwid();
  } else if (ch == char_escape) {
    finish = 1;
  } else if (code == key_f3) {
    tuneup();
  } else if (ch == char_backspace) {
    const size_t n = std::strlen(pword);
    if (n > 0) {
      pword[n - 1] = 0;
      showtext();
    }
    return true;
  } else {
    const size_t n = std::strlen(pword);
    if (n < static_cast<size_t>(text_max) && ch >= 32 && ch <= 126) {
      pword[n] = static_cast<char>(ch);
      pword[n + 1] = 0;
      showtext();
    }
  }
  return false;
}

// At an abnormal end with the screen open: push-to-talk off and the tone
// stopped, the keying handler first removed so that it cannot start it again.
void txexit() {
  if (txopen == 0) return;
  ptt(0);
  RESETTIMER();
  FM_STOP_TONE(0);
  txopen = 0;
}
}  // namespace

void transmit_load() {
  std::memset(pword, 0, sizeof pword);
  ffblk = dos::ffblk{};
  in = nullptr;
  std::memset(msgfiles, 0, sizeof msgfiles);
  msgcount = 0;
  donecnt = 0;
  done = 0;
  mg = 0;
  finish = 0;
  c = 0;
  inc = 0;
  txopen = 0;
  txexit_set = 0;
  textend = 0;
  sending = 0;
}

void hellschtx() {
  if (txexit_set == 0 && dos::atexit(txexit) == 0) txexit_set = 1;

  // Opening.
  finish = 0;
  tone_on = 0;
  txopen = 1;
  RESETTIMER();
  txdecim = 0;
  lbcount = 0;
  lacount = 0;
  sending = 0;
  GRABTIMER();
  SETTIMERHANDLER(0, 2450, txsampler);
  ptt(1);
  std::memset(pword, 0, sizeof pword);
  if (tacount > 0) {
    for (int16_t n = 0; n < text_max && type_ahead[n] != 0; n++) pword[n] = type_ahead[n];
    tacount = 0;
    std::memset(type_ahead, 0, sizeof type_ahead);
  }
  std::memset(msgfiles, 0, sizeof msgfiles);
  msgcount = 0;
  txmenu(0);
  morsewind();

  // The main loop: keys, then the transmit step.
  while (finish == 0) {
    int16_t busy = 0;
    if (dos::bioskey(1) != 0) {
      busy = 1;
      do {
        c = static_cast<int16_t>(dos::bioskey(0));
        if (txkey()) break;
      } while (dos::bioskey(1) != 0);
    }
    if (pword[0] != 0 && finish != 1) {
      if (backlog() < low_backlog) {
        sendchar(static_cast<uint8_t>(pword[0]));
        std::memmove(pword, pword + 1, std::strlen(pword));   // the rest and its terminator
        showtext();
        busy = 1;
      }
    } else if (backlog() < low_backlog) {
      transchar(' ');
      busy = 1;
    }
    if (!busy) txidle(pword[0] != 0);
  }

  // Closing.
  ptt(0);
  dos::window(1, 1, 80, 25);
  dos::textbackground(0);
  dos::textcolor(7);
  dos::clrscr();
  RESETTIMER();
  FM_STOP_TONE(0);
  txopen = 0;
  outbuf = 0;
  inbuf = 0;
  GRABTIMER();
  SETTIMERHANDLER(0, 2450, rxsampler);
}
