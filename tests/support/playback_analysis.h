#pragma once
// The keyed tone played through the card, and the check of a recording of it,
// shared by the tests (on the card's output rendered in fast mode) and the
// live playback check (on what a sound server recorded):
// - the pattern: the program's side of the run, as the transmit screen drives
//   it, each half-pixel logged with the machine time its keying call sent it;
// - the pattern file that carries those half-pixels from the run to the check;
// - the analysis: the tone's pitch, the keying pattern after one offset, the
//   timing and drift of a recording against what was sent, and the verdict;
//   what was sent can also be read off a rendering made in fast mode.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/pc.h"

namespace playback {

struct SentHalfPixel {
  int64_t cycles = 0;   // machine time of the keying call that sent it
  int bit = 0;          // the tone's state after that call
};

// ---------------------------------------------------------------- the pattern

constexpr double half_pixels_per_s = 245.0;
constexpr double closing_s = 7.6;            // idle spaces until this much has been queued
constexpr size_t min_half_pixels = 1800;     // a whole pattern has more (7.6 s at 245 a second)

// Runs the pattern as the board's program, appending each half-pixel to
// `sent` as it leaves. The keyboard is made interactive, so that idling never
// ends the run.
machine::Pc::RunResult run_pattern(machine::Pc& pc, std::vector<SentHalfPixel>& sent);

// Half-pixels a second over the span from the first to the last; 0 for fewer than two.
double half_pixel_rate_hz(const std::vector<SentHalfPixel>& sent);

// Empty when `sent` looks like a whole pattern (enough half-pixels, leaving at
// 245 a second); otherwise why not.
std::string pattern_problem(const std::vector<SentHalfPixel>& sent);

// ---------------------------------------------------------------- the pattern file

// One half-pixel a line: "CYCLES BIT".
std::string pattern_text(const std::vector<SentHalfPixel>& sent);
// False with a one-line reason (naming the line) for anything but lines of
// two integers, the bit 0 or 1 and the times rising.
bool parse_pattern(const std::string& text, std::vector<SentHalfPixel>& sent, std::string& error);

// ---------------------------------------------------------------- the analysis

struct Edge {
  double t = 0;   // seconds
  bool rising = false;
};

struct Recording {
  std::vector<float> samples;
  double rate_hz = 0;
};

// A whole audio file as one recording, mixed to mono. False with a one-line
// reason when it cannot be read, holds no samples or holds samples that are
// not numbers.
bool read_recording(const std::string& path, Recording& r, std::string& error);

// What the recording shows, against what was sent.
struct PlaybackFigures {
  double tone_hz = 0;
  size_t edges_expected = 0;
  size_t edges_matched = 0;
  size_t edges_extra = 0;            // recorded edges that no sent edge explains
  double first_offset_s = 0;         // recording time minus machine time, first edges
  double last_offset_s = 0;          // the same at the last edges
  double growth_ms = 0;              // last minus first offset
  double duration_ratio = 0;         // recorded span of the pattern / machine-time span
  double falling_lag_ms = 0;         // a falling edge's lag behind a rising one (the release)
  double half_pixel_agreement = 0;   // share of half-pixels heard as sent, mid-half-pixel
  std::string summary() const;
};

struct Limits {
  double tone_tolerance_hz = 2.0;
  double duration_tolerance = 0.005;
  double growth_tolerance_ms = 2.0;
  double min_agreement = 0.999;
};

// The sound that 850 Hz on the synthesizer gives: block 5, F-number 557.
double expected_tone_hz();

// Empty when the figures pass; otherwise each failed figure as "NAME: what
// was found against its limit; ", NAME one of pitch, edges, duration, growth,
// pattern.
std::string verdict(const PlaybackFigures& f, const Limits& limits = {});

// The tone's edges in what was sent, in seconds of machine time.
std::vector<Edge> sent_edges(const std::vector<SentHalfPixel>& sent);

PlaybackFigures analyse(const Recording& r, const std::vector<SentHalfPixel>& sent);

// What a rendering made in fast mode says was sent: its sample n left the
// card at machine time n / rate, so the tone's stretches, from the first rise
// on, are cut into half-pixels of 10/2450 s (the nearest whole number for a
// Morse element, which is not made of half-pixels), each timed from where its
// stretch's envelope crossed half the held level. Empty when the rendering
// holds no keyed tone. A recording of the same run played live must follow
// it after one offset (analyse).
std::vector<SentHalfPixel> pattern_from_rendering(const Recording& rendering);

}  // namespace playback
