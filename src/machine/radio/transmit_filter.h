#pragma once
// The transmit audio filter: a band-pass around the Hell tone between the
// card's output and what carries it to the transmitter (a WAV file, a
// playback device). The card's keying switches the tone within about a
// millisecond; this keeps the clicks of those edges off the neighbouring
// channels. The program and the card are unchanged: the stage only sees
// the card's output.
//
// A live device hears the filter's delay (half its length: 4.5 ms whatever
// the rate at the default width, 22 ms at the narrowest). A file is written without it: the first delay's worth of the
// output is dropped and the tail flushed at the end, so the file
// keeps the card's timing and length.
#include <memory>
#include <string>
#include <vector>

#include "machine/core/audio_io.h"
#include "machine/dsp/fir_filter.h"
#include "machine/radio/hell_signal.h"

namespace machine {

struct TransmitFilterShape {
  static constexpr double centre_hz = hell::tone_hz;   // the program's tone
  static constexpr double default_width_hz = 500;   // between the -6 dB points
  static constexpr double min_width_hz = 100;
  static constexpr double max_width_hz = 1000;      // the stop band stays clear of 0 Hz
  static constexpr double transition_hz = 250;      // from a -6 dB point to the stop band (at most half the width)
  static constexpr double stop_band_db = 70;
};

// The taps for a sink at rate_hz and a width in hertz.
std::vector<float> transmit_filter_taps(double rate_hz, double width_hz);

class TransmitFilter : public AudioSink {
 public:
  TransmitFilter(std::unique_ptr<AudioSink> sink, double width_hz);

  double rate_hz() const override { return sink_->rate_hz(); }
  void write(const float* in, size_t frames) override;
  bool finish() override;
  bool live() const override { return sink_->live(); }
  const std::string& error() const override { return sink_->error(); }

  double width_hz() const { return width_hz_; }
  // The delay a live device hears, in frames of the sink.
  size_t delay_frames() const { return filter_.delay_frames(); }
  AudioSink& sink() { return *sink_; }

 private:
  void filter_through(const float* in, size_t frames);

  std::unique_ptr<AudioSink> sink_;
  double width_hz_;
  size_t frames_in_ = 0;
  size_t frames_out_ = 0;
  FirFilter filter_;
  size_t to_drop_ = 0;   // a file's leading delay, still to be dropped
  std::vector<float> buffer_;
};

}  // namespace machine
