#pragma once
// A linear-phase band-pass FIR: a Kaiser-windowed sinc low-pass moved up to
// the centre frequency. The width is measured between the pass band's -6 dB
// points; the response falls from there to the stop band's floor across the
// transition on either side.
#include <vector>

namespace machine {

struct BandPassSpec {
  double rate_hz = 48000;
  double centre_hz = 850;
  double width_hz = 400;        // between the -6 dB points
  double transition_hz = 250;   // across which a -6 dB point falls to the stop band; at most width_hz / 2
  double stop_band_db = 70;     // how far down the stop band lies
};

// The taps: odd in number, symmetric, unit gain at the centre frequency.
std::vector<float> design_band_pass(const BandPassSpec& spec);

// The filter's gain at hz, in dB relative to unity.
double fir_gain_db(const std::vector<float>& taps, double rate_hz, double hz);

}  // namespace machine
