#include "machine/devices/soundblaster/analog_input.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "machine/core/clock.h"
#include "machine/devices/soundblaster/antialias_kernel.h"

namespace machine {

namespace {

// Jack calibration: a fixed gain from the jack's signal (file full scale 1.0)
// to ADC steps with the mixer at 0 dB and input gain x1. The card powers up
// with the microphone and line levels at -62 dB and the program never raises
// them, so the calibration puts a full-scale recording at ADC full scale
// (128 steps) in exactly that state: a Feld Hell recording with peaks at -6 to
// -12 dBFS then shows 64 to 32 steps of amplitude, clearly visible without
// touching any control. The microphone input is taken through both sampling
// channels (0x3D and 0x3E bit 0), which are averaged; the line input reaches
// each channel through both its line-left and line-right switches, which the
// program's start-up closes, so the line's calibration is half the
// microphone's and both jacks show the same amplitude in that state.
const double minus_62_db = std::pow(10.0, -62.0 / 20.0);
const double mic_calibration = 128.0 / minus_62_db;
const double line_calibration = 64.0 / minus_62_db;

double level_gain(uint8_t reg) { return std::pow(10.0, (-62.0 + 2.0 * (reg >> 3)) / 20.0); }
double input_gain(uint8_t reg) { return static_cast<double>(1 << (reg >> 6)); }

// The microphone AGC: a slow-acting gain stage in the microphone preamplifier,
// ahead of the level control and the filter. A peak follower (instant rise,
// 50 ms decay) measures the preamplifier's input; the gain moves towards the
// value that holds the output peaks at agc_target (-20 dB of the jack's full
// scale), falling with a 10 ms time constant (attack) and rising with 1 s
// (release), between -40 dB and +12 dB.
constexpr double agc_target = 0.1;
constexpr double agc_min_gain = 0.01;
constexpr double agc_max_gain = 3.981;   // +12 dB
constexpr double agc_attack_s = 0.010;
constexpr double agc_release_s = 1.0;
constexpr double agc_peak_decay_s = 0.050;

}  // namespace

// Input switches 0x3D (left sampling channel) and 0x3E (right):
//   -x------ MIDI left    --x----- MIDI right
//   ---x---- line left    ----x--- line right
//   -----x-- CD left      ------x- CD right    -------x microphone
// Levels 0x38 (line left), 0x39 (line right), 0x3A (microphone):
//   xxxxx--- level, 0 = -62 dB .. 31 = 0 dB in 2 dB steps
// Input gain 0x3F (left), 0x40 (right):
//   xx------ x1, x2, x4, x8
// The DSP's mono capture takes the average of the two sampling channels.
double mixer_input_gain(const Sb16Mixer& m, InputJack jack) {
  const uint8_t left = m.read(0x3D), right = m.read(0x3E);
  const double gl = input_gain(m.read(0x3F)), gr = input_gain(m.read(0x40));
  if (jack == InputJack::mic) {
    const double lvl = level_gain(m.read(0x3A));
    return mic_calibration * lvl * 0.5 * ((left & 1) * gl + (right & 1) * gr);
  }
  const double ll = level_gain(m.read(0x38)), lr = level_gain(m.read(0x39));
  auto channel = [&](uint8_t sw) { return ((sw >> 4) & 1) * ll + ((sw >> 3) & 1) * lr; };
  return line_calibration * 0.5 * (channel(left) * gl + channel(right) * gr);
}

int AnalogInput::working_rate_for(double source_hz) {
  const bool whole = source_hz == std::floor(source_hz);
  if (whole && source_hz >= direct_min_hz && source_hz <= direct_max_hz) return static_cast<int>(source_hz);
  return converted_rate_hz;
}

struct AnalogInput::Impl {
  static constexpr size_t read_block = 1024;
  static constexpr size_t compact_after = 1 << 14;

  const Sb16Mixer& mixer;
  InputJack jack;
  std::unique_ptr<AudioSource> source;
  bool live = false;   // a capture device (asked once: the answer does not change)
  int rate = AnalogInput::converted_rate_hz;   // the working rate
  soxr_t resampler = nullptr;                  // only when the source's rate is not the working rate
  bool readable = false;                       // the source has a rate and can be read
  AntialiasKernel kernel;
  int64_t keep_behind = 0;   // working samples kept before the read point
  // A live source's audio plays this far behind its arrival, and no more
  // than live_max_lead is kept queued ahead of the present time.
  int64_t live_latency = 0;
  int64_t live_max_lead = 0;

  std::vector<float> in_block;
  std::vector<float> out_block;
  std::vector<float> buf;        // working-rate samples, after the AGC
  int64_t buf_start = 0;         // absolute index of buf[0]
  bool flushed = false;          // the finite source (and the resampler) are drained
  int64_t data_end = 0;          // absolute index past the last sample from the source
  float last_value = 0.0f;

  uint32_t mixer_seen = 0;
  bool mixer_valid = false;
  double gain = 0.0;
  bool agc_active = false;
  double agc_g = 1.0;
  double agc_peak = 0.0;
  double agc_attack_k = 0.0, agc_release_k = 0.0, agc_peak_k = 0.0;   // per working sample

  Impl(const Sb16Mixer& m, InputJack j, std::unique_ptr<AudioSource> s)
      : mixer(m), jack(j), source(std::move(s)), live(source && source->live()), rate(working_rate_for(source ? source->rate_hz() : 0.0)),
        kernel(rate) {
    const double source_rate = source ? source->rate_hz() : 0.0;
    if (source_rate > 0.0 && source_rate != rate) {
      soxr_error_t err = nullptr;
      const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
      // Only the band below 1500 Hz matters after the anti-alias filter: going
      // down, a wide transition band (flat to 2000 Hz, stopped from 4000 Hz)
      // and 16-bit precision are enough and cost much less than the defaults.
      soxr_quality_spec_t q = soxr_quality_spec(SOXR_MQ, 0);
      if (source_rate > rate) {
        q.passband_end = 0.5;
        q.stopband_begin = 1.0;
      }
      resampler = soxr_create(source_rate, rate, 1, &err, &io, &q, nullptr);
      if (err) resampler = nullptr;
      readable = resampler != nullptr;
    } else {
      readable = source_rate > 0.0;
    }
    if (!readable) flushed = true;   // nothing can be read: silence from the start
    in_block.resize(read_block);
    const size_t out_cap = static_cast<size_t>(read_block * rate / std::max(source_rate, 1.0)) + 256;
    out_block.resize(std::max<size_t>(out_cap, read_block));
    keep_behind = kernel.taps() + rate / 50;   // 20 ms more than the window
    live_latency = static_cast<int64_t>(0.05 * rate);
    live_max_lead = static_cast<int64_t>(0.5 * rate);
    // The window before the first sample reads silence.
    buf.assign(static_cast<size_t>(kernel.taps()), 0.0f);
    buf_start = -kernel.taps();
    agc_attack_k = 1.0 - std::exp(-1.0 / (agc_attack_s * rate));
    agc_release_k = 1.0 - std::exp(-1.0 / (agc_release_s * rate));
    agc_peak_k = std::exp(-1.0 / (agc_peak_decay_s * rate));
  }
  ~Impl() {
    if (resampler) soxr_delete(resampler);
  }

  int64_t buf_end() const { return buf_start + static_cast<int64_t>(buf.size()); }

  void refresh_mixer() {
    if (mixer_valid && mixer.change_count() == mixer_seen) return;
    mixer_valid = true;
    mixer_seen = mixer.change_count();
    gain = mixer_input_gain(mixer, jack);
    const bool mic_in_path = jack == InputJack::mic && ((mixer.read(0x3D) | mixer.read(0x3E)) & 1);
    const bool active = mic_in_path && mic_agc_on(mixer);
    if (!active) {   // switched off, the AGC stage is bypassed and starts afresh next time
      agc_g = 1.0;
      agc_peak = 0.0;
    }
    agc_active = active;
  }

  // The AGC and the buffer for n working samples at src. Blocks are made just
  // ahead of the read point (at most one source block, 1024 frames), so
  // switching the AGC takes effect within that time; the levels and switches
  // act at once, on the way out.
  void append(const float* src, size_t n) {
    refresh_mixer();
    const size_t old = buf.size();
    buf.resize(old + n);
    float* dst = buf.data() + old;
    if (!agc_active) {
      std::copy_n(src, n, dst);
      return;
    }
    for (size_t i = 0; i < n; ++i) {
      const double x = src[i];
      const double a = std::fabs(x);
      agc_peak = a > agc_peak ? a : std::max(agc_peak * agc_peak_k, 1e-12);   // no subnormals in silence
      const double want =
          agc_peak > agc_target / agc_max_gain ? std::max(agc_target / agc_peak, agc_min_gain) : agc_max_gain;
      agc_g += (want - agc_g) * (want < agc_g ? agc_attack_k : agc_release_k);
      dst[i] = static_cast<float>(x * agc_g);
    }
  }

  // Passes `got` source frames from in_block on to the buffer.
  void take(size_t got) {
    if (!resampler) {
      append(in_block.data(), got);
      return;
    }
    size_t consumed = 0;
    while (consumed < got) {
      size_t idone = 0, odone = 0;
      soxr_process(resampler, in_block.data() + consumed, got - consumed, &idone, out_block.data(),
                   out_block.size(), &odone);
      consumed += idone;
      if (odone) append(out_block.data(), odone);
      if (idone == 0 && odone == 0) break;
    }
  }

  // Takes all a live device has captured, at every sampling, so that its
  // audio is queued as it arrives; false when it had nothing new.
  bool pull_live(int64_t want_index) {
    size_t got = source->read(in_block.data(), in_block.size());
    if (got == 0) return false;
    if (buf_end() < want_index) {
      // Starved (at the start, or after a hiccup of the device): the new audio
      // is placed a little ahead of the present time, so that the device's
      // blocks arrive before they are due from then on. The window before it
      // reads silence.
      buf.assign(static_cast<size_t>(kernel.taps()), 0.0f);
      buf_start = want_index + live_latency - kernel.taps();
    }
    do take(got);
    while ((got = source->read(in_block.data(), in_block.size())) > 0);
    // A backlog (captured while nothing sampled, or a device clock running
    // ahead of the machine) is trimmed to the newest audio.
    if (buf_end() - want_index > live_max_lead) {
      buf.erase(buf.begin(), buf.end() - live_latency - kernel.taps());
      buf_start = want_index - kernel.taps();
    }
    return true;
  }

  // Makes more working samples; false when a live source has nothing yet.
  bool produce(int64_t want_index) {
    if (flushed) {   // after the end: silence, through which the filter's tail dies away
      std::fill_n(out_block.begin(), 256, 0.0f);
      append(out_block.data(), 256);
      return true;
    }
    if (live) return pull_live(want_index);
    const size_t got = source->read(in_block.data(), in_block.size());
    if (got == 0) {
      if (!source->ended()) return false;
      // Drain what the resampler still holds.
      while (resampler) {
        size_t odone = 0;
        soxr_process(resampler, nullptr, 0, nullptr, out_block.data(), out_block.size(), &odone);
        if (odone == 0) break;
        append(out_block.data(), odone);
      }
      flushed = true;
      data_end = buf_end();
      return true;
    }
    take(got);
    return true;
  }

  int64_t index_at(int64_t t) const { return (t < 0 ? 0 : t) * rate / pit_input_hz; }

  // Drops what lies well behind the read point (t never decreases).
  void compact(int64_t first) {
    if (first - buf_start > static_cast<int64_t>(compact_after)) {
      const int64_t drop = std::min<int64_t>(first - buf_start - keep_behind, static_cast<int64_t>(buf.size()));
      buf.erase(buf.begin(), buf.begin() + drop);
      buf_start += drop;
    }
  }

  // Working samples up to index `last` at hand; false when a live source has none yet.
  bool advance_to(int64_t first, int64_t last) {
    if (live && readable) pull_live(last);
    while (buf_end() <= last) {
      compact(first);
      if (!produce(last)) return false;
    }
    compact(first);
    return true;
  }

  // The filter's output at t, before the mixer's gain; false when a live
  // source has nothing for it yet.
  bool raw_at(int64_t t, float& raw) {
    // The instant lies `rem / pit_input_hz` of the way from working sample i to i + 1.
    const int64_t num = t * rate;
    const int64_t i = num / pit_input_hz;
    const int64_t rem = num % pit_input_hz;
    const int phase = static_cast<int>((rem * AntialiasKernel::phases + pit_input_hz / 2) / pit_input_hz);
    const int64_t first = i - (kernel.before_point() - 1);
    const int64_t last = first + kernel.taps() - 1;
    if (buf_end() <= last || (live && readable)) {
      if (!advance_to(first, last) || first < buf_start) return false;
    }
    raw = kernel.apply(buf.data() + (first - buf_start), phase);
    return true;
  }

  // The DSP converts at nearly even intervals, so the filter's output at the
  // next instant, guessed from the last interval, is made while the processor
  // halts before it: it is then ready when the DSP asks, instead of holding up
  // the program's use of the sample. A file's samples never change once read,
  // so the value made ahead is the one the instant would give.
  int64_t last_t = -1;
  int64_t interval = 0;
  int64_t ahead_t = -1;
  float ahead_raw = 0.0f;

  // Only an interval this short is taken as the next one: the buffer keeps
  // enough behind a guessed instant for an earlier real one.
  static constexpr int64_t max_ahead_cycles = pit_input_hz / 100;

  void prepare() {
    if (live || interval <= 0 || interval > max_ahead_cycles) return;
    const int64_t next = last_t + interval;
    if (next != ahead_t && raw_at(next, ahead_raw)) ahead_t = next;
  }

  float value_at(int64_t t) {
    if (t < 0) t = 0;
    float raw;
    if (t == ahead_t) {
      raw = ahead_raw;
    } else if (!raw_at(t, raw)) {
      return last_value;
    }
    refresh_mixer();
    const double v = raw * gain;
    last_value = static_cast<float>(std::clamp(v, -128.0, 127.0));
    interval = last_t >= 0 ? t - last_t : 0;
    last_t = t;
    return last_value;
  }
};

AnalogInput::AnalogInput(const Sb16Mixer& mixer, InputJack jack, std::unique_ptr<AudioSource> source)
    : impl_(std::make_unique<Impl>(mixer, jack, std::move(source))) {}

AnalogInput::~AnalogInput() = default;

float AnalogInput::adc_input_at(int64_t t_cycles) { return impl_->value_at(t_cycles); }

void AnalogInput::prepare() { impl_->prepare(); }

bool AnalogInput::consumed_by(int64_t t_cycles) {
  Impl& d = *impl_;
  if (!d.source) return true;
  if (d.live) return false;
  // The audio goes on whether or not the DSP samples it: read the file up to t.
  const int64_t index = d.index_at(t_cycles);
  if (!d.flushed && index >= d.buf_end()) d.advance_to(index - d.kernel.taps(), index);
  return d.flushed && index >= d.data_end + static_cast<int64_t>(tail_seconds * d.rate);
}

double AnalogInput::agc_gain() const { return impl_->agc_active ? impl_->agc_g : 1.0; }

}  // namespace machine
