// feldhell_tx_spectrum: the transmitted signal with and without the
// transmit filter, for scripts/tools/measure_tx_spectrum.sh.
//   feldhell_tx_spectrum [off|WIDTH_HZ|default ...]
// For each filter setting, a board in a scratch folder runs the transmit
// screen from a key script with its card's output, at 48 kHz in floating
// point, through the filter as --tx-filter sets it: once sending a text (key
// down for about 30 s), once sending the CW identification. Printed:
// - the text's spectrum: the widths at -26, -40 and -60 dB, the strongest
//   component beyond +-900 Hz of the tone, and the share of the text's
//   half-pixels our receiver gives back;
// - the CW identification's keying sidebands at +-500 Hz of the tone.
// The spectrum is Welch's: Hann-windowed segments of 16384 samples, half
// overlapping, over the key-down part of the output (its first to its last
// sample above 1e-3 of the card's full scale), in dB against its strongest
// bin. (A 16-bit WAV of the card's output at the program's level, about -38
// dB of full scale, adds its own rounding: a DC offset and harmonics of the
// tone near -55 dB.)
// A measurement, not a test: it prints figures and passes or fails nothing.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "hell_decode.h"
#include "hell_text.h"
#include "machine/dsp/fft.h"
#include "machine/frontends/key_script.h"
#include "machine/core/memory_audio.h"
#include "machine/pc.h"
#include "machine/radio/transmit_filter.h"
#include "scratch_dir.h"
#include "shell/program.h"

namespace {

constexpr size_t segment = 16384;
constexpr double levels_per_s = 245.0;
constexpr double rate_hz = 48000;
const std::string text = "CQ CQ CQ DE Q9ZZX Q9ZZX PSE K THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789";

// The card's output of the transmit screen run by the key script, through
// the filter of width_hz (none at 0).
std::vector<float> transmit(const std::string& keys, double width_hz) {
  const test_support::ScratchDir station("feldhell_tx_spectrum", test_support::ScratchDir::Station::set);
  machine::Pc pc(station.config());
  std::string error;
  auto script = machine::parse_key_script(keys, "keys", error);
  if (!script) {
    std::fprintf(stderr, "feldhell_tx_spectrum: %s\n", error.c_str());
    std::exit(1);
  }
  pc.add_key_source(std::make_unique<machine::KeyScript>(std::move(*script)));
  auto memory = std::make_unique<machine::MemoryAudioSink>(rate_hz);
  machine::MemoryAudioSink* output = memory.get();
  std::unique_ptr<machine::AudioSink> sink = std::move(memory);
  if (width_hz > 0) sink = std::make_unique<machine::TransmitFilter>(std::move(sink), width_hz);
  pc.connect_audio_sink(std::move(sink));
  pc.run([] {
    program_load();
    return program_main();
  });
  return output->take_samples();
}

struct Spectrum {
  double bin_hz = 0;
  std::vector<double> db;   // against the strongest bin
  double peak_hz = 0;
};

std::vector<float> key_down(const std::vector<float>& x) {
  const auto loud = [](float s) { return std::fabs(s) > 1e-3f; };
  const auto first = std::find_if(x.begin(), x.end(), loud);
  const auto last = std::find_if(x.rbegin(), x.rend(), loud).base();
  return first < last ? std::vector<float>(first, last) : std::vector<float>{};
}

Spectrum welch(const std::vector<float>& x, double rate_hz) {
  const machine::RadixTwoFft fft(segment);
  std::vector<double> window(segment), power(segment / 2 + 1, 0.0);
  for (size_t n = 0; n < segment; ++n) window[n] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * n / segment);
  std::vector<std::complex<float>> buffer(segment);
  size_t segments = 0;
  for (size_t start = 0; start + segment <= x.size(); start += segment / 2, ++segments) {
    for (size_t n = 0; n < segment; ++n) buffer[n] = static_cast<float>(x[start + n] * window[n]);
    fft.forward(buffer.data());
    for (size_t k = 0; k < power.size(); ++k) power[k] += std::norm(buffer[k]);
  }
  Spectrum s;
  s.bin_hz = rate_hz / segment;
  const double peak = *std::max_element(power.begin(), power.end());
  s.peak_hz = s.bin_hz * static_cast<double>(std::max_element(power.begin(), power.end()) - power.begin());
  for (double p : power) s.db.push_back(10 * std::log10(std::max(p / peak, 1e-30)));
  if (segments == 0) s.db.clear();
  return s;
}

// The lowest and highest frequencies where the spectrum reaches down_db.
std::pair<double, double> edges(const Spectrum& s, double down_db) {
  size_t lo = s.db.size(), hi = 0;
  for (size_t k = 0; k < s.db.size(); ++k)
    if (s.db[k] >= down_db) lo = std::min(lo, k), hi = k;
  return {lo * s.bin_hz, hi * s.bin_hz};
}

// The strongest bin between from_hz and to_hz.
double strongest(const Spectrum& s, double from_hz, double to_hz) {
  double best = -300;
  for (size_t k = 0; k < s.db.size(); ++k)
    if (k * s.bin_hz >= from_hz && k * s.bin_hz <= to_hz) best = std::max(best, s.db[k]);
  return best;
}

Spectrum key_down_spectrum(const std::vector<float>& samples, double& keyed_s) {
  const std::vector<float> down = key_down(samples);
  keyed_s = static_cast<double>(down.size()) / rate_hz;
  return welch(down, rate_hz);
}

// Our receiver's copy of the text: the best share of its half-pixels given
// back over four timings of the audio against the receiver's sampling.
double receiver_agreement(const std::vector<float>& samples) {
  float peak = 0;
  for (float v : samples) peak = std::max(peak, std::fabs(v));
  const std::vector<int> bits = hell_text::font_half_pixels(text);
  double best = 0;
  for (int k = 0; k < 4; ++k) {
    const auto lead = static_cast<size_t>(k * rate_hz / levels_per_s / 4);
    std::vector<float> audio(lead, 0.0f);
    for (float v : samples) audio.push_back(v * 0.5f / peak);
    const auto count = static_cast<size_t>(static_cast<double>(audio.size()) / rate_hz * levels_per_s);
    auto source = std::make_unique<machine::MemoryAudioSource>(std::move(audio), rate_hz, "card output");
    const std::vector<int16_t> levels = hell_decode::receive_levels(std::move(source), count);
    if (levels.size() < bits.size()) continue;
    const hell_decode::Agreement a =
        hell_decode::agreement(bits, levels, hell_decode::tone_threshold(levels), 0, levels.size() - bits.size());
    best = std::max(best, a.fraction);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> settings(argv + 1, argv + argc);
  if (settings.empty()) settings = {"off", "default"};
  const std::string hell_keys = "0.5 key F10\n1.0 type " + text + "\n45 key ESC\n45.5 key ESC\n";
  const std::string cw_keys = "0.5 key F10\n1.0 key F5\n12 key ESC\n12.5 key ESC\n";
  for (const std::string& setting : settings) {
    double width_hz = 0;
    if (setting == "default") width_hz = machine::TransmitFilterShape::default_width_hz;
    else if (setting != "off") width_hz = std::atof(setting.c_str());
    const std::string shown = setting == "default" ? " (" + std::to_string(static_cast<int>(width_hz)) + " Hz)" : "";
    std::printf("--tx-filter %s%s\n", setting.c_str(), shown.c_str());

    const std::vector<float> hell = transmit(hell_keys, width_hz);
    double keyed_s = 0;
    const Spectrum s = key_down_spectrum(hell, keyed_s);
    if (s.db.empty()) {
      std::fprintf(stderr, "feldhell_tx_spectrum: less than one segment keyed\n");
      return 1;
    }
    const double tone = s.peak_hz;
    std::printf("  text: tone %.1f Hz, %.1f s keyed", tone, keyed_s);
    for (double db : {-26.0, -40.0, -60.0}) {
      const auto [lo, hi] = edges(s, db);
      std::printf("; %.0f dB: %.0f-%.0f Hz (%.0f Hz)", db, lo, hi, hi - lo);
    }
    const double beyond = std::max(strongest(s, 0, tone - 900), strongest(s, tone + 900, rate_hz / 2));
    std::printf("; beyond +-900 Hz: %.1f dB; receiver %.2f%%\n", beyond, 100 * receiver_agreement(hell));

    const Spectrum c = key_down_spectrum(transmit(cw_keys, width_hz), keyed_s);
    // The sidebands at +-500 Hz: the strongest bin within 10 Hz of each.
    const double below = strongest(c, c.peak_hz - 510, c.peak_hz - 490), above = strongest(c, c.peak_hz + 490, c.peak_hz + 510);
    std::printf("  CW identification: tone %.1f Hz, %.1f s keyed; sidebands at -500 Hz %.1f dB, at +500 Hz %.1f dB",
                c.peak_hz, keyed_s, below, above);
    for (double db : {-26.0, -40.0, -60.0}) {
      const auto [lo, hi] = edges(c, db);
      std::printf("; %.0f dB: %.0f Hz", db, hi - lo);
    }
    std::printf("\n");
  }
  return 0;
}
