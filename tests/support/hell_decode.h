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
#include <memory>
#include <string>
#include <vector>

#include "machine/core/audio_io.h"

namespace hell_decode {

// The program's receive start on the board in scope (its card input already
// connected): capture at 2450 Hz, the detector and the picture reset.
void start_receiving();
// One pass of the receive loop's detector steps: true, with the level, when a
// half-pixel's level is due.
bool receive_step(int16_t& level);

// The receiver's levels for the first level_count half-pixels of the audio
// file: the file is played into the card's microphone input of a fresh board
// at the program's start-up mixer settings, sampled by the capture handler at
// 2450 Hz and measured by the tone detector. Empty when the file cannot be
// read.
std::vector<int16_t> receive_levels(const std::string& audio_path, size_t level_count);
// The same from a source of any kind; empty for a null source.
std::vector<int16_t> receive_levels(std::unique_ptr<machine::AudioSource> source, size_t level_count);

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
