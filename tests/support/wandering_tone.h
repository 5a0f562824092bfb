#pragma once
// The waterfall's audio for the window's drawing checks: a tone wandering
// across the band in a little noise, so that every line is unlike the last,
// and an uneven number of lines each frame (none, one, or several at once),
// as audio comes to a window.
#include <cmath>
#include <cstdint>
#include <iterator>
#include <numbers>
#include <vector>

#include "machine/radio/waterfall_analysis.h"

class WanderingTone {
 public:
  // The tone starts at start_hz and rises 3 Hz a frame; the audio is at 8000 Hz.
  WanderingTone(double start_hz, size_t hop_samples) : start_hz_(start_hz), audio_(hop_samples) {}

  // Frame `frame`'s lines into the analysis.
  void feed(machine::WaterfallAnalysis& analysis, int frame) {
    static constexpr int lines_each_frame[] = {1, 1, 0, 2, 1, 3, 1, 0, 0, 1, 5, 1};
    for (int line = 0; line < lines_each_frame[frame % std::size(lines_each_frame)]; ++line) {
      for (float& v : audio_) {
        lcg_ = lcg_ * 1664525u + 1013904223u;
        const double hz = start_hz_ + 3.0 * static_cast<double>(frame);
        v = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(t_++) / 8000.0) +
                               0.02 * (static_cast<double>(lcg_ >> 8) / 8388608.0 - 1.0));
      }
      analysis.add(audio_.data(), audio_.size());
    }
  }

 private:
  double start_hz_;
  std::vector<float> audio_;
  uint32_t lcg_ = 7;
  int64_t t_ = 0;
};
