#pragma once
// The reader's corpus: a text keyed in some font by the program's own keying
// handler and FM tone (on a board of its own, as the demo's sender is), with
// the sender's clock off ours, through the demo's channel (noise at an SNR
// measured in 3 kHz, fading, the radio's mistuning), and the measure of what
// was read back: the character error rate, the edit distance over the
// length sent.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bitmap_fonts.h"

namespace reading_corpus {

inline constexpr double audio_rate_hz = 8000.0;

struct Conditions {
  double snr_db = INFINITY;   // in 3 kHz; infinite: no noise
  double clock_ppm = 0;       // the sender's clock against ours
  bool auto_clock = false;    // the receiver runs with --clock-ppm auto
  bool fading = false;        // the demo channel's slow fading, 6 dB deep
};

// The received audio at audio_rate_hz: 1.5 s of the channel alone, the text
// (a space before and after it), 1.5 s more.
std::vector<float> make_audio(const bitmap_fonts::HellFont& font, const std::string& text, const Conditions& c,
                              uint64_t seed);

// A text of about `characters` characters, as a station sends it: calls,
// reports, the usual abbreviations, and groups of random letters, digits and
// signs (so that no language helps).
std::string make_text(uint64_t seed, size_t characters);

// Upper case, runs of spaces as one, none at the ends.
std::string normalized(const std::string& text);
size_t edit_distance(const std::string& a, const std::string& b);
// The edit distance from the sent text to the read one, over the sent length (both normalized).
double error_rate(const std::string& read, const std::string& sent);
// The share of the texts that a reader knowing every glyph of the font but
// no context must still get wrong: characters whose glyphs, trimmed to
// their ink as the reader cuts them, are one shape (O and 0 in many fonts)
// are told apart only by how often each is sent, so of each such shape all
// but its commonest character count, as does a character the font lacks
// (sent as its space). Over the texts' length, as error_rate counts it.
double identical_shape_floor(const bitmap_fonts::HellFont& font, const std::vector<std::string>& texts);

// The TEXT parts of a --text file's lines, joined by spaces.
std::string text_of_file(const std::string& contents);

bool write_wav(const std::string& path, const std::vector<float>& audio, double rate_hz, std::string& error);

}  // namespace reading_corpus
