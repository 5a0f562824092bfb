#pragma once
// The card's analogue input path: the radio's audio (an AudioSource at its own
// rate, when it lies from 6 to 12 kHz; a whole multiple of such a rate, as
// 44.1 and 48 kHz are, brought down to it by one decimating filter; any other
// rate resampled to 8000 Hz), band-limited as the card's anti-alias filter does and shaped
// by the mixer (input switches, microphone or line level, input gain,
// microphone AGC) on its way to the DSP, which reads it at exact machine
// times. A file is read in blocks as machine time passes; a live device's
// audio is queued as it arrives and plays about 25 ms behind it (the last
// value is held while the device has nothing yet). Non-finite samples from
// the source (NaN, infinities) are taken as silence, and counted.
//
// The source's clock may be trimmed against machine time, by a fixed amount
// or by an estimate that the input makes from the signal as it goes.
#include <cstdint>
#include <memory>
#include <optional>

#include "machine/core/audio_io.h"
#include "machine/core/conversion_observer.h"
#include "machine/devices/soundblaster/mic_agc.h"
#include "machine/devices/soundblaster/sb16.h"
#include "machine/devices/soundblaster/source_clock.h"

namespace machine {

// The mixer's gain from the jack's signal (file full scale = 1) to ADC steps,
// after the input switches, the jack's level registers and the input gain;
// the microphone AGC comes on top of this.
double mixer_input_gain(const Sb16Mixer& mixer, InputJack jack);

class AnalogInput : public CardInputSignal {
 public:
  // Sources at rates from direct_min_hz to direct_max_hz (whole hertz) are
  // used at their own rate, whole multiples of those at the one nearest
  // converted_rate_hz, and others are resampled to converted_rate_hz.
  static constexpr int direct_min_hz = 6000;
  static constexpr int direct_max_hz = 12000;
  static constexpr int converted_rate_hz = 8000;
  // The rate at which a source of source_hz reaches the anti-alias filter.
  static int working_rate_for(double source_hz);
  // How long after a file's last sample its filtered tail still sounds.
  static constexpr double tail_seconds = 0.05;

  // An automatic trim takes its estimate from an observer of the
  // conversions that `estimator` makes (none: the clock stays untrimmed).
  AnalogInput(const Sb16Mixer& mixer, InputJack jack, std::unique_ptr<AudioSource> source,
              InputClockTrim trim = {}, const ConversionObserverFactory& estimator = {});
  ~AnalogInput() override;

  float adc_input_at(int64_t t_cycles) override;
  uint8_t adc_code_at(int64_t t_cycles) override;
  bool consumed_by(int64_t t_cycles) override;
  int64_t unconsumed_until(int64_t now_cycles) override;
  void before_halt() override;

  // The microphone AGC's present gain (1 when it is off or not in the path).
  double agc_gain() const;
  // Source samples that were NaN or infinite, taken as silence.
  uint64_t non_finite_samples() const;
  const std::string& input_error() const override;

  // The trim of the source's clock in force (ppm).
  double clock_trim_ppm() const;
  // With an automatic trim: the latest estimate, once there is one.
  std::optional<double> clock_estimate_ppm() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace machine
