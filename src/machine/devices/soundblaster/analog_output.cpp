#include "machine/devices/soundblaster/analog_output.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "machine/core/clock.h"
#include "machine/devices/soundblaster/soxr_library.h"

namespace machine {

namespace {
// A level register: bits 7..3, 0 = -62 dB, 31 = 0 dB, 2 dB steps.
double level_db(uint8_t reg) { return -62.0 + 2.0 * (reg >> 3); }
constexpr float fm_full_scale = 32768.0f;
constexpr unsigned live_log2_large_dft_size = 10;
}  // namespace

double OutputLevels::linear() const { return std::pow(10.0, (fm_db + master_db) / 20.0) * gain_factor; }

OutputLevels output_levels(const Sb16Mixer& mixer) {
  OutputLevels l;
  l.fm_db = level_db(mixer.read(mixer_fm_left));
  l.master_db = level_db(mixer.read(mixer_master_left));
  l.gain_factor = 1 << (mixer.read(mixer_output_gain_left) >> gain_shift);
  return l;
}

struct AnalogOutput::Resampler {
  const SoxrLibrary& library;
  soxr_t soxr = nullptr;
  std::vector<float> out;
  explicit Resampler(const SoxrLibrary& l) : library(l) {}
  ~Resampler() {
    if (soxr) library.destroy(soxr);
  }
};

AnalogOutput::AnalogOutput(Sb16& card, Opl2* fm, std::unique_ptr<AudioSink> sink)
    : card_(card), fm_(fm), sink_(std::move(sink)) {
  card_.add_mixer_listener(*this);
  if (fm_) fm_->set_consumer(this);
  // A sink at the chip's own rate (49716 Hz, 2 ppm above the chip's
  // 3579545 / 72) takes its samples as they are.
  if (std::lround(Opl2::rate_hz) == std::lround(sink_->rate_hz())) return;
  std::string why;
  const SoxrLibrary* library = soxr_library(why);
  if (!library) throw std::runtime_error("cannot set up the output resampler: " + why);
  resampler_ = std::make_unique<Resampler>(*library);
  soxr_error_t error = nullptr;
  const soxr_io_spec_t io = library->io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = library->quality_spec(SOXR_HQ, 0);
  // For a live device the resampler's output comes in pieces of about one
  // pacing batch: with its default large transforms it comes 16 ms at a
  // time, which a playback queue of 40 ms cannot absorb beside the pacing.
  soxr_runtime_spec_t runtime = library->runtime_spec(1);
  if (sink_->live()) runtime.log2_large_dft_size = live_log2_large_dft_size;
  resampler_->soxr = library->create(Opl2::rate_hz, sink_->rate_hz(), 1, &error, &io, &quality, &runtime);
  if (error) throw std::runtime_error(std::string("cannot set up the output resampler: ") + error);
  resampler_->out.resize(4096);
}

AnalogOutput::~AnalogOutput() {
  if (fm_) fm_->set_consumer(nullptr);
  card_.remove_mixer_listener(*this);
}

void AnalogOutput::refresh_levels() {
  const uint32_t changes = card_.mixer().change_count();
  if (levels_valid_ && changes == mixer_changes_seen_) return;
  mixer_changes_seen_ = changes;
  levels_valid_ = true;
  gain_ = static_cast<float>(output_levels(card_.mixer()).linear() / fm_full_scale);
}

void AnalogOutput::fm_audio(const int16_t* samples, size_t frames) {
  if (finished_) return;
  refresh_levels();
  float scaled[1024];
  while (frames > 0) {
    const size_t n = std::min(frames, std::size(scaled));
    // The card's output stage clips at full scale.
    for (size_t i = 0; i < n; ++i) scaled[i] = std::clamp(samples[i] * gain_, -1.0f, 1.0f);
    process(scaled, n);
    samples += n;
    frames -= n;
  }
}

void AnalogOutput::process(const float* in, size_t frames) {
  frames_in_ += static_cast<int64_t>(frames);
  if (!resampler_) {
    if (in) sink_->write(in, frames);
    frames_out_ += static_cast<int64_t>(frames);
    return;
  }
  std::vector<float>& out = resampler_->out;
  // in == nullptr drains the resampler.
  for (;;) {
    size_t used = 0, made = 0;
    resampler_->library.process(resampler_->soxr, in, frames, &used, out.data(), out.size(), &made);
    if (made > 0) {
      sink_->write(out.data(), made);
      frames_out_ += static_cast<int64_t>(made);
    }
    if (in) {
      in += used;
      frames -= used;
      if (frames == 0 && made < out.size()) break;
    } else if (made == 0) {
      break;
    }
  }
}

void AnalogOutput::render_until(int64_t t_cycles) {
  if (finished_) return;
  if (fm_) {
    fm_->render_until(t_cycles);
    return;
  }
  // No synthesizer: the output path carries silence.
  static const int16_t zeros[512] = {};
  const int64_t target = Opl2::samples_before(t_cycles);
  while (frames_in_ < target) fm_audio(zeros, static_cast<size_t>(std::min<int64_t>(target - frames_in_, 512)));
}

void AnalogOutput::pacing_point(int64_t now_cycles) {
  constexpr int64_t file_catch_up_cycles = pit_input_hz / 4;
  if (!sink_->live() && now_cycles - brought_up_cycles_ < file_catch_up_cycles) return;
  render_until(now_cycles);
  brought_up_cycles_ = now_cycles;
}

void AnalogOutput::finish(int64_t t_cycles) {
  if (finished_) return;
  render_until(t_cycles);
  finished_ = true;
  process(nullptr, 0);
  sink_->finish();
}

}  // namespace machine
