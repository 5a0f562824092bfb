#pragma once
// The spectrum lines of a waterfall: every 1/25 s, a Hann-windowed FFT of
// the newest audio (0.13 to 0.25 s of it, the FFT's size a power of two
// chosen for the rate), given as levels in dB relative to a full-scale sine
// in 640 columns from 0 to 2500 Hz. Audio at 12 kHz and above is first
// brought down to between 6 and 12 kHz (a low-pass keeping every few
// samples), so that the FFT stays small. Audio comes in as it is read; lines
// are made when asked for, so the work follows the window's pace. When
// nobody asks, only the audio of the newest lines is kept.
#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "machine/dsp/decimating_low_pass.h"
#include "machine/dsp/fft.h"

namespace machine {

class WaterfallAnalysis {
 public:
  static constexpr int columns = 640;
  static constexpr double top_hz = 2500.0;
  static constexpr double lines_per_second = 25.0;
  static constexpr float floor_db = -140.0f;   // silence, and frequencies the rate cannot hold
  static constexpr size_t max_backlog_lines = 256;

  explicit WaterfallAnalysis(double rate_hz);

  // Each column spans top_hz / columns (3.9 Hz); its centre frequency, and
  // the column that holds a frequency (clamped to the columns).
  static double column_hz(int column) { return (column + 0.5) * top_hz / columns; }
  static int column_for_hz(double hz);

  double rate_hz() const { return rate_hz_; }
  // The rate the FFT works at: the audio's, or a whole part of it.
  double analysis_rate_hz() const { return rate_hz_ / decimator_.factor(); }
  size_t fft_size() const { return fft_.size(); }
  size_t hop_samples() const { return hop_; }

  // The audio as it reaches the card (non-finite samples count as silence).
  void add(const float* samples, size_t n);
  // Lines whose audio has all come, oldest first.
  size_t lines_due() const;
  void skip_lines(size_t n);
  // Makes the oldest due line: `columns` levels in dB.
  void next_line(float* column_db);

 private:
  void trim();

  double rate_hz_ = 0;
  DecimatingLowPass decimator_;
  RadixTwoFft fft_;
  std::vector<float> clean_;                  // the samples just added, non-finite ones silenced
  size_t hop_ = 0;
  std::vector<float> window_;                 // Hann, scaled so a full-scale sine's bin is 1
  std::vector<float> history_;                // audio from history_start_ on
  int64_t history_start_ = 0;                 // absolute index of history_[0]
  int64_t next_line_end_ = 0;                 // the next line covers [end - size, end)
  std::vector<std::complex<float>> work_;
  std::vector<float> power_;                  // per bin, 0 .. size/2
  // Per column: the bins whose centres lie in it, or (none) the two bins
  // about its centre and the weight of the upper one.
  struct ColumnBins {
    int first = 0, last = -1;   // bins first..last, max taken
    int lower = 0;              // else interpolated between lower and lower + 1
    float upper_weight = 0;
  };
  std::vector<ColumnBins> column_bins_;
};

}  // namespace machine
