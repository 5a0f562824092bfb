#pragma once
// The transmit screen, opened by F10 in reception: push-to-talk on, the
// keying handler on timer channel 0, typed, typed-ahead and message-file
// text sent in Feld Hell with idle spaces between, the tune-up and the CW
// identification; Escape hands channel 0 back to the sample capture.
#include <cstdint>

#include "common/platform.h"

extern char pword[321];          // the text not yet sent; at most 319 characters
extern dos::ffblk ffblk;         // the last find-first / find-next result
extern dos::FILE* in;            // the message file being read
extern char msgfiles[6][15];     // the message files offered, entry n - 1 for number n
extern int16_t msgcount;         // how many of them
extern int16_t donecnt;          // number of the file being listed, from 1
extern int16_t done;             // result of the last find call: 0 when a file was found
extern int16_t mg;               // master output level, mixer register 0x30 / 4
extern int16_t finish;           // 1 once Escape has been read
extern int16_t c;                // the last key code read
extern int16_t inc;              // the message-file number typed after F2
extern int16_t txopen;           // 1 while the screen holds push-to-talk and the keying handler
extern int16_t heldkeys[320];    // keys read in a tune-up, handled after it in their order
extern int16_t heldcount;        // how many are held
extern int16_t heldnext;         // the next held key to hand out
extern int16_t noted;            // 1 while the note row under the text window shows a note

void hellschtx();

void transmit_load();
