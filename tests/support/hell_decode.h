#pragma once
// Reading Feld Hell back out of audio, shared by the round trip and the
// end-to-end transmit tests:
// - the half-pixels the font gives for a text, as the encoder queues them;
// - the receive side on a board of its own: an audio file played into the
//   card's input and run through the program's sampling and tone detector,
//   one level per half-pixel;
// - how well levels give back half-pixels, cut at half a held tone's level,
//   at the best offset within a range.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hell_decode {

// The half-pixels of a text, glyph column by column, bottom row first: a
// space is 70 blank ones, and at slow speed (speed 1) every column goes twice
// and a space is 140. Characters without a glyph are skipped, as the encoder
// does.
std::vector<int> font_half_pixels(const std::string& text, int16_t speed = 0);

// The receiver's levels for the first level_count half-pixels of the audio
// file: the file is played into the card's microphone input of a fresh board
// at the program's start-up mixer settings, sampled by the capture handler at
// 2450 Hz and measured by the tone detector. Empty when the file cannot be
// read.
std::vector<int16_t> receive_levels(const std::string& audio_path, size_t level_count);

// Half the level of a held tone: half of the levels' 95th percentile.
double tone_threshold(const std::vector<int16_t>& levels);

struct Agreement {
  double fraction = 0;   // share of the half-pixels given back, on or off
  size_t offset = 0;     // the level that stands for the first half-pixel
  double threshold = 0;
};

// The share of half-pixels that the levels give back, a level above the
// threshold standing for ink, at the best offset from first_offset up to (not
// including) last_offset; the first best offset wins.
Agreement agreement(const std::vector<int>& half_pixels, const std::vector<int16_t>& levels, double threshold,
                    size_t first_offset, size_t last_offset);

}  // namespace hell_decode
