#pragma once
// A Hilbert transformer as a linear-phase FIR: an odd number of taps, 2M + 1,
// about a centre tap; the taps at even distances from the centre are zero,
// those at odd distances k are 2 / (pi k), Kaiser-windowed. Its output is the
// input turned by 90 degrees at every frequency in its band, delayed by M
// samples.
#include <vector>

namespace machine {

struct HilbertFir {
  int half_length = 0;   // M: the delay in samples, odd, so that the outermost taps are not zero
  // The taps at odd distances from the centre, from the farthest ahead to the
  // farthest behind: element j is the tap for the sample at centre - M + 2j,
  // j = 0..M (M + 1 of them).
  std::vector<float> odd_taps;
};

// The band in which the gain lies within 0.35% of 1 (a 50 dB design) reaches
// down to low_edge_hz and up to rate - low_edge_hz; the length grows with the
// rate (a delay of 269 samples at 48 kHz for 150 Hz, 45 at 8 kHz), up to
// max_half_length.
constexpr double hilbert_low_edge_hz = 150.0;
constexpr int hilbert_max_half_length = 1023;
HilbertFir design_hilbert_fir(double rate_hz, double low_edge_hz = hilbert_low_edge_hz);

// The transformer's gain at frequency hz (1 in the band), for checks.
double hilbert_fir_gain(const HilbertFir& fir, double rate_hz, double hz);

}  // namespace machine
