#pragma once
// A Feld Hell link between two machines, in memory: text keyed by one
// machine's transmitter, its card's output carried to a second machine's card
// input (with the sender's clock error and the band's noise, when asked for)
// and received there by the program's detector steps; and the measure of the
// copy, the share of half-pixels it gives back.
#include <cstdint>
#include <string>
#include <vector>

#include "machine/devices/soundblaster/source_clock.h"

namespace hell_link {

constexpr int audio_rate_hz = 8000;

struct Transmission {
  std::vector<int> half_pixels;   // as the keying handler sent them, 1 tone on
  std::vector<float> audio;       // the card's output at audio_rate_hz
};

// Keys the text (with a space before and after it) as the transmit screen
// paces it, at ordinary speed.
Transmission transmit(const std::string& text);

// Text of at least `seconds` at ordinary speed: `phrase` repeated.
std::string text_lasting(double seconds, const std::string& phrase);

// The audio as a sender whose clock ran ppm fast would have made it: the
// same signal, ppm faster (resampled with libsoxr at its high quality).
std::vector<float> with_clock_error(const std::vector<float>& audio, double ppm);

// The receiving radio's audio: peak at half full scale, with white Gaussian
// noise at snr_db (the keyed tone's power against the noise power in 2500 Hz;
// none when infinite), after `lead` samples of silence.
std::vector<float> radio_link(const std::vector<float>& audio, double snr_db, uint32_t seed, int lead = 0);

struct Reception {
  std::vector<int16_t> levels;   // the detector's, one per ten samples
  double trim_ppm = 0;           // the trim in force at the end
  bool has_estimate = false;     // automatic: an estimate was made
  double estimate_ppm = 0;
  // Automatic: the machine time (s) each new estimate came at, and its value.
  std::vector<std::pair<double, double>> estimates;
};

// Plays the audio into a machine's card input with the given trim and runs
// the receive loop's detector steps over all of it.
Reception receive(const std::vector<float>& audio, machine::InputClockTrim trim);

// The share of sent half-pixels the levels give back, on or off, at the best
// start offset (up to 400 levels); levels are cut at half the level of a held tone.
double agreement(const std::vector<int>& sent, const std::vector<int16_t>& levels);

}  // namespace hell_link
