#include "transmitter/transmit_screen.h"

#include <cstdio>
#include <cstring>

#include "common/keys.h"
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
int16_t heldkeys[320];
int16_t heldcount = 0;
int16_t heldnext = 0;
int16_t noted = 0;

namespace {
constexpr uint8_t char_escape = 27;
constexpr uint8_t char_backspace = 8;

constexpr int16_t text_max = 319;
constexpr int16_t low_backlog = 10;   // encode the next character below this many queued half-pixels
constexpr uint8_t tune_block = 127;
constexpr int16_t files_max = 6;
constexpr int16_t held_max = static_cast<int16_t>(sizeof heldkeys / sizeof heldkeys[0]);

// The screen's rows: the master gain, the list heading, the note under the text window.
constexpr int gain_row = 10;
constexpr int heading_row = 12;
constexpr int unlisted_column = 26;   // after ".MSG files available :"
constexpr int note_row = 24;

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

// Keys come first from those held in a tune-up, then from the keyboard.
bool keywaiting() { return heldnext < heldcount || dos::bioskey(1) != 0; }

int16_t nextkey() {
  if (heldnext < heldcount) {
    const int16_t key = heldkeys[heldnext++];
    if (heldnext == heldcount) heldnext = heldcount = 0;
    return key;
  }
  return static_cast<int16_t>(dos::bioskey(0));
}

// The text window shows what waits to be sent. It is text, not a format: '%' is in the font.
void showtext() {
  dos::clrscr();
  dos::printf("%s", pword);
}

// A note on the row under the text window, white on black; an empty text
// clears it. The text window stays the window, its cursor where it was.
void txnote(const char* text) {
  const int x = dos::wherex(), y = dos::wherey();
  dos::window(1, note_row, 80, note_row);
  dos::textbackground(0);
  dos::clrscr();
  dos::textcolor(15);
  dos::printf("%s", text);
  dos::window(1, 20, 80, 23);
  dos::textbackground(3);
  dos::gotoxy(x, y);
  noted = text[0] != 0 ? 1 : 0;
}

void clearnote() {
  if (noted) txnote("");
}

// The transmit step without the echo: the next character of the text, or an
// idle space when there is none or sending is over. 1 when a character left
// the text, 2 for an idle space, 0 when the queue was full enough.
int16_t txstep() {
  if (backlog() >= low_backlog) return 0;
  if (pword[0] != 0 && finish != 1) {
    sendchar(static_cast<uint8_t>(pword[0]));
    std::memmove(pword, pword + 1, std::strlen(pword));   // the rest and its terminator
    return 1;
  }
  transchar(' ');
  return 2;
}

// The menu. The file list is read again at every drawing and is the list F2
// chooses from; rows 14 to 19 hold six names, the others are counted.
void txmenu() {
  dos::clrscr();
  noted = 0;
  dos::gotoxy(20, 1);
  dos::printf("F E L D H E L L   T R A N S M I S S I O N");
  dos::printf("\n\n<ESC> to return to Reception");
  dos::printf("\nF2 followed by .MSG no. to send Text File");
  dos::printf("\nF3 to set output level to TX");
  dos::printf("\nF5 to send CW ID");
  dos::printf("\nF6 to clear TX Buffer");
  dos::printf("\n\n<backspace> to correct errors (but be quick!)");
  dos::gotoxy(1, gain_row);
  // Bits 2..0 of the register are not part of the level: masked as the receive panel does.
  mg = gainword(mixerread(master_left));
  dos::printf("Master Gain = %idB", mg - 62);   // the sign with the number: "0dB", not "-0dB"

  std::memset(msgfiles, 0, sizeof msgfiles);
  msgcount = 0;
  done = static_cast<int16_t>(dos::findfirst("*.msg", &ffblk, 0));
  if (done != 0) {
    dos::printf("\n\n There are No .MSG files available \n\n:");
    return;
  }
  dos::printf("\n\n.MSG files available :\n\n");
  for (donecnt = 1; done == 0 && donecnt <= files_max; donecnt++) {
    dos::printf("%i %s\n", donecnt, ffblk.name);
    std::strncpy(msgfiles[donecnt - 1], ffblk.name, sizeof msgfiles[0] - 1);
    msgfiles[donecnt - 1][sizeof msgfiles[0] - 1] = 0;
    msgcount = donecnt;
    done = static_cast<int16_t>(dos::findnext(&ffblk));
  }
  int16_t unlisted = 0;
  for (; done == 0; done = static_cast<int16_t>(dos::findnext(&ffblk))) unlisted++;
  if (unlisted > 0) {
    dos::gotoxy(unlisted_column, heading_row);
    dos::printf(unlisted == 1 ? "%i more .MSG file not listed" : "%i more .MSG files not listed", unlisted);
  }
}

// F2: idle spaces until a key, then that key names the file. Its text goes
// after what already waits, as far as the 319 characters reach; what does
// not fit is counted and said, and what waited is kept.
void loadmsg() {
  do {
    if (backlog() < low_backlog)
      transchar(' ');
    else
      txidle(0);   // the text waits here: it is not being sent
  } while (!keywaiting());
  // The whole key is taken: an extended key leaves no second code behind.
  inc = static_cast<int16_t>((nextkey() & 0xFF) - 48);
  const bool listed = inc >= 1 && inc <= msgcount;
  in = listed ? dos::fopen(msgfiles[inc - 1], "rt") : nullptr;
  if (in == nullptr) {
    if (listed)
      dos::printf("Cannot open file %s\n", msgfiles[inc - 1]);
    else
      dos::printf("No .MSG file of that number\n");
    dos::printf("Press any key to continue  :");
    nextkey();
    return;
  }
  int16_t end = static_cast<int16_t>(std::strlen(pword));
  int32_t unsent = 0;
  int16_t sent = 0;
  for (int ch = dos::fgetc(in); ch != EOF; ch = dos::fgetc(in)) {
    if (ch == 0) continue;   // a terminator inside the text would hide the rest
    if (end < text_max) {
      pword[end++] = static_cast<char>(ch);
      pword[end] = 0;
    } else {
      // Counting the rest of a long file: the transmission goes on meanwhile.
      unsent++;
      if (txstep() == 1) sent = 1;
    }
  }
  dos::fclose(in);
  in = nullptr;
  if (sent) showtext();
  if (unsent > 0) {
    char line[80];
    std::snprintf(line, sizeof line, unsent == 1 ? "%li character of %s not sent" : "%li characters of %s not sent",
                  static_cast<long>(unsent), msgfiles[inc - 1]);
    txnote(line);
  } else {
    clearnote();
  }
}

// Hold a key read in the tune-up for the screen to handle after it.
void holdkey(int16_t key) {
  if (heldcount == held_max && heldnext > 0) {   // make room from those already handed out
    std::memmove(heldkeys, heldkeys + heldnext, sizeof heldkeys[0] * static_cast<size_t>(heldcount - heldnext));
    heldcount = static_cast<int16_t>(heldcount - heldnext);
    heldnext = 0;
  }
  if (heldcount < held_max) heldkeys[heldcount++] = key;
}

int16_t heldwaiting() { return static_cast<int16_t>(heldcount - heldnext); }

// F3: a steady tone of solid blocks while the arrows step the master level.
// Other keys are held and handled when the tune-up ends.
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
  int16_t held_shown = heldwaiting();
  do {
    int16_t busy = 0;
    if (backlog() < low_backlog) {
      transchar(tune_block);
      busy = 1;
    }
    if (mg != shown) {
      dos::gotoxy(1, gain_row);
      dos::printf("Master Gain = %idB    ", mg - 62);
      shown = mg;
    }
    if (heldwaiting() != held_shown) {
      held_shown = heldwaiting();
      dos::gotoxy(1, heading_row);
      dos::printf(held_shown == 1 ? "%i key kept for after the tune-up" : "%i keys kept for after the tune-up",
                  held_shown);
      if (held_shown == held_max) dos::printf(", no more fit");
    }
    if (dos::bioskey(1) != 0) {
      busy = 1;
      c = static_cast<int16_t>(dos::bioskey(0));
      const uint16_t code = static_cast<uint16_t>(c);
      if (code == key_left || code == key_right) {
        mg = gainstep(mg, code == key_right ? 1 : 0);
        mixerwrite(master_left, gainreg(mg));
        mixerwrite(master_right, gainreg(mg));
      } else if (code != key_escape) {
        holdkey(c);
      }
    }
    if (!busy) txidle(0);   // the tone holds until Escape
  } while (static_cast<uint16_t>(c) != key_escape);
  txmenu();
  morsewind();
}

// One key in c. True for Backspace, which ends the key handling of the pass.
bool txkey() {
  const uint16_t code = static_cast<uint16_t>(c);
  const uint8_t ch = static_cast<uint8_t>(code & 0xFF);
  if (code == key_f6) {
    std::memset(pword, 0, sizeof pword);
    dos::clrscr();
    clearnote();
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
      clearnote();
    }
    return true;
  } else if (ch >= 32 && ch <= 126) {
    const size_t n = std::strlen(pword);
    if (n < static_cast<size_t>(text_max)) {
      pword[n] = static_cast<char>(ch);
      pword[n + 1] = 0;
      showtext();
      clearnote();
    } else {
      txnote("TX Buffer full: key not taken");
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
  std::memset(heldkeys, 0, sizeof heldkeys);
  heldcount = 0;
  heldnext = 0;
  noted = 0;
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
  heldcount = 0;
  heldnext = 0;
  txmenu();
  morsewind();

  // The main loop: keys, then the transmit step.
  while (finish == 0) {
    int16_t busy = 0;
    if (keywaiting()) {
      busy = 1;
      do {
        c = nextkey();
        if (txkey()) break;
      } while (keywaiting());
    }
    const int16_t sent = txstep();
    if (sent == 1) showtext();
    if (sent != 0) busy = 1;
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
