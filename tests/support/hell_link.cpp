/*
 * Carries text from the transmitter to the receiver through a simulated radio path. transmit gives
 * the audio with the half-pixels keyed, with_clock_error and radio_link distort that audio,
 * receive turns it into levels on a board of its own, and agreement compares those with what was
 * keyed. The stages pass plain vectors at audio_rate_hz, so any distortion can be left out.
 */
#include "hell_link.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

#include "app/offline_transmitter.h"
#include "common/settings.h"
#include "hell_decode.h"
#include "machine/core/clock.h"
#include "machine/core/memory_audio.h"
#include "machine/devices/soundblaster/analog_input.h"
#include "machine/devices/soundblaster/analog_output.h"
#include "machine/pc.h"
#include "machine/radio/clock_estimator.h"
#include "machine/runtime/dos.h"
#include "receiver/detector.h"
#include "shell/program.h"
#include "soundcard/dsp.h"
#include "soundcard/fm.h"
#include "soundcard/mixer.h"
#include "timing/timer.h"
#include "transmitter/encoder.h"
#include "transmitter/font.h"
#include "transmitter/keying.h"

namespace hell_link {

Transmission transmit(const std::string& text) {
  app::OfflineSending how;
  how.rate_hz = audio_rate_hz;
  app::OfflineTransmission sent = app::transmit_offline({text}, how);
  Transmission tx;
  tx.audio = std::move(sent.audio);
  tx.half_pixels.reserve(sent.keyed.size());
  for (const app::OfflineHalfPixel& k : sent.keyed) tx.half_pixels.push_back(k.on ? 1 : 0);
  return tx;
}

std::string text_lasting(double seconds, const std::string& phrase) {
  std::string text;
  size_t half_pixels = 0;
  // Counts at 245 half-pixels a second and adds whole phrases, so the text may run over: 10 s
  // needs 2450, which is 35 spaces of 70. The phrase must not be empty and may hold only spaces
  // and characters 33 to 126, the range of lets.
  while (static_cast<double>(half_pixels) < seconds * 245.0) {
    for (char c : phrase) {
      text += c;
      half_pixels += c == ' ' ? 70 : 14 * static_cast<size_t>(lets[c - 33].ncols);
    }
  }
  return text;
}

std::vector<float> with_clock_error(const std::vector<float>& audio, double ppm) {
  // No error means no resampling, so the samples stay exactly as sent.
  if (ppm == 0) return audio;
  // Samples the sender made in one of its seconds come in 1 / (1 + ppm 1e-6) s.
  const double in_rate = audio_rate_hz * (1.0 + ppm * 1e-6);
  // At 100 ppm, 1,000,100 samples become about 1,000,000. The 16 spare places allow for rounding,
  // and the resize to done drops what was not filled.
  std::vector<float> out(static_cast<size_t>(std::ceil(audio.size() * audio_rate_hz / in_rate)) + 16);
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
  size_t done = 0;
  soxr_oneshot(in_rate, audio_rate_hz, 1, audio.data(), audio.size(), nullptr, out.data(), out.size(), &done, &io, &q,
               nullptr);
  out.resize(done);
  return out;
}

std::vector<float> radio_link(const std::vector<float>& audio, double snr_db, uint32_t seed, int lead) {
  float peak = 0;
  for (float s : audio) peak = std::max(peak, std::fabs(s));
  std::vector<float> out(audio.size() + static_cast<size_t>(lead), 0.0f);
  // Scales the peak to 0.5, which leaves headroom for noise; silent audio gets gain 0 instead of a
  // division by zero.
  const double gain = peak > 0 ? 0.5 / peak : 0.0;
  const double tone_power = 0.5 * 0.5 * 0.5;
  // A sine of amplitude 0.5 has power 0.125, so 10 dB allows noise of 0.0125 within 2500 Hz. An
  // infinite ratio means no noise.
  const double noise_in_2500 = std::isinf(snr_db) ? 0.0 : tone_power / std::pow(10.0, snr_db / 10.0);
  // White noise spreads over the whole band up to half the sample rate, so its total power is
  // scaled up from the 2500 Hz share: at a rate of 48000 that is 9.6 times.
  const double sigma = std::sqrt(noise_in_2500 * (audio_rate_hz / 2.0) / 2500.0);
  std::mt19937 rng(seed);
  std::normal_distribution<double> gauss(0.0, 1.0);
  for (size_t i = 0; i < out.size(); ++i) {
    const double s = i >= static_cast<size_t>(lead) ? audio[i - static_cast<size_t>(lead)] * gain : 0.0;
    // The lead is silent but still gets noise; the clamp imitates full scale at an input.
    out[i] = static_cast<float>(std::clamp(s + (sigma > 0 ? sigma * gauss(rng) : 0.0), -1.0, 1.0));
  }
  return out;
}

Reception receive(const std::vector<float>& audio, machine::InputClockTrim trim) {
  Reception rx;
  machine::Pc m{machine::PcConfig{}};
  machine::Pc::Scope scope(m);
  m.keyboard().set_interactive(true);
  machine::AnalogInput input(m.sound_card()->mixer(), m.config().input_jack, std::make_unique<machine::MemoryAudioSource>(audio, audio_rate_hz),
                             trim, machine::clock_estimator_factory());
  m.connect_card_input(input);

  hell_decode::start_receiving();
  // One level per half-pixel at 245 a second, rounded down to what the audio's length covers.
  const size_t wanted = audio.size() * 245 / audio_rate_hz;
  // NAN differs from every number, so the first estimate is recorded too; later ones are kept only
  // when they change, with the board's time in seconds.
  double last_estimate = NAN;
  while (rx.levels.size() < wanted) {
    int16_t level = 0;
    if (hell_decode::receive_step(level)) {
      rx.levels.push_back(level);
      if (const auto e = input.clock_estimate_ppm(); e && *e != last_estimate) {
        last_estimate = *e;
        rx.estimates.emplace_back(machine::seconds_from_cycles(m.core().now_cycles()), *e);
      }
    }
  }
  RESETTIMER();
  rx.trim_ppm = input.clock_trim_ppm();
  if (const auto e = input.clock_estimate_ppm()) {
    rx.has_estimate = true;
    rx.estimate_ppm = *e;
  }
  return rx;
}

double agreement(const std::vector<int>& sent, const std::vector<int16_t>& levels) {
  if (levels.empty() || sent.empty()) return 0;
  std::vector<int16_t> sorted = levels;
  std::sort(sorted.begin(), sorted.end());
  const double threshold = 0.5 * sorted[sorted.size() * 95 / 100];
  double best = 0;
  // Tries delays below 400 half-pixels, about 1.6 s, so a longer delay before the text would score
  // as a mismatch. Too few levels give 0.
  for (size_t offset = 0; offset + sent.size() <= levels.size() && offset < 400; ++offset) {
    size_t same = 0;
    for (size_t k = 0; k < sent.size(); ++k) same += (levels[offset + k] > threshold) == (sent[k] == 1);
    best = std::max(best, static_cast<double>(same) / static_cast<double>(sent.size()));
  }
  return best;
}

}  // namespace hell_link
