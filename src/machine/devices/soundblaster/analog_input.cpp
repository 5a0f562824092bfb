#include "machine/devices/soundblaster/analog_input.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "machine/dsp/antialias_kernel.h"
#include "machine/devices/soundblaster/band_limited_sampler.h"
#include "machine/devices/soundblaster/source_stream.h"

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
double input_gain(uint8_t reg) { return static_cast<double>(1 << (reg >> gain_shift)); }
// Whether a sampling channel's switches take the line's left and right.
double line_switches(uint8_t sw, double left_gain, double right_gain) {
  return ((sw & input_switch_line_left) ? left_gain : 0.0) + ((sw & input_switch_line_right) ? right_gain : 0.0);
}

// A filtered value at the mixer's gain, clamped to the ADC's range. NaN,
// which only absurd finite samples can cause (near the float range,
// overflowing the resampler's or the filter's sums), fails both tests and
// reads as the zero level.
float level_at_gain(float raw, double gain) {
  const double v = raw * gain;
  const double below = v > 127.0 ? 127.0 : v;   // NaN stays NaN here
  return static_cast<float>(below >= -128.0 ? below : (v < -128.0 ? -128.0 : 0.0));
}
// A level lies from -128 to 127 steps, where adc_code is this sum rounded down.
uint8_t code_of_level(float level) { return static_cast<uint8_t>(static_cast<int>((128.0f + level) + 0.5f)); }

// The levels and codes of n filtered values, the levels made as
// level_at_gain makes each, two at a time.
using TwoDoubles = double __attribute__((vector_size(16)));
using TwoFloats = float __attribute__((vector_size(8)));
void levels_and_codes(const float* __restrict values, float* __restrict levels, uint8_t* __restrict codes, int n,
                      double gain) {
  const TwoDoubles g = {gain, gain}, top = {127.0, 127.0}, bottom = {-128.0, -128.0}, zero = {0.0, 0.0};
  int k = 0;
  for (; k + 2 <= n; k += 2) {
    TwoFloats raw;
    std::memcpy(&raw, values + k, sizeof raw);
    const TwoDoubles v = __builtin_convertvector(raw, TwoDoubles) * g;
    const TwoDoubles below = v > top ? top : v;
    const TwoDoubles under = v < bottom ? bottom : zero;
    const TwoFloats level = __builtin_convertvector(below >= bottom ? below : under, TwoFloats);
    std::memcpy(levels + k, &level, sizeof level);
  }
  if (k < n) levels[k] = level_at_gain(values[k], gain);
  for (k = 0; k < n; ++k) codes[k] = code_of_level(levels[k]);
}

}  // namespace

// The switches (0x3D, 0x3E), levels (0x38..0x3A) and input gains (0x3F,
// 0x40) are drawn in sb16.h. The DSP's mono capture takes the average of the
// two sampling channels.
double mixer_input_gain(const Sb16Mixer& m, InputJack jack) {
  const uint8_t left = m.read(mixer_input_left), right = m.read(mixer_input_right);
  const double gl = input_gain(m.read(mixer_input_gain_left)), gr = input_gain(m.read(mixer_input_gain_right));
  if (jack == InputJack::mic) {
    const double lvl = level_gain(m.read(mixer_mic));
    const double mic_left = (left & input_switch_mic) ? gl : 0.0, mic_right = (right & input_switch_mic) ? gr : 0.0;
    return mic_calibration * lvl * 0.5 * (mic_left + mic_right);
  }
  const double ll = level_gain(m.read(mixer_line_left)), lr = level_gain(m.read(mixer_line_right));
  return line_calibration * 0.5 * (line_switches(left, ll, lr) * gl + line_switches(right, ll, lr) * gr);
}

int AnalogInput::working_rate_for(double source_hz) {
  if (source_hz != std::floor(source_hz) || source_hz < direct_min_hz) return converted_rate_hz;
  const auto source = static_cast<int64_t>(source_hz);
  if (source <= direct_max_hz) return static_cast<int>(source);
  // A whole multiple of a rate in the direct range comes down to it in one
  // decimating stage: to the lowest such rate from the usual 8 kHz up.
  int64_t best = 0;
  for (int64_t factor = 2; source / factor >= direct_min_hz; ++factor) {
    const int64_t rate = source / factor;
    if (source % factor != 0 || rate > direct_max_hz) continue;
    if (rate >= converted_rate_hz && (best == 0 || rate < best)) best = rate;
  }
  return best ? static_cast<int>(best) : converted_rate_hz;
}

// The parts in their order along the path: the source stream (with the
// microphone AGC as its stage), the anti-alias filter sampled at each
// conversion, then the mixer's gain and the ADC's range.
struct AnalogInput::Impl {
  const Sb16Mixer& mixer;
  InputJack jack;
  MicAgc agc;
  SourceStream stream;
  SourceClock clock;
  BandLimitedSampler sampler;
  std::unique_ptr<ConversionObserver> estimator;   // an automatic trim's
  bool plain = true;   // neither trimmed nor to be trimmed
  int64_t tail_samples = 0;   // tail_seconds at the working rate

  uint32_t mixer_seen_changes = 0;
  bool mixer_valid = false;
  double gain = 0.0;   // mixer_input_gain at the mixer's state last seen
  float last_value = 0.0f;
  // How far the values made ahead had been taken when last_value was last brought up to date.
  int level_seen = 0;


  Impl(const Sb16Mixer& m, InputJack j, std::unique_ptr<AudioSource> source, int rate_hz, AntialiasKernel kernel,
       InputClockTrim trim, const ConversionObserverFactory& make_estimator)
      : mixer(m),
        jack(j),
        agc(m, j, rate_hz),
        stream(std::move(source), rate_hz, kernel.taps(), agc),
        clock(rate_hz),
        sampler(std::move(kernel), stream, clock),
        tail_samples(static_cast<int64_t>(tail_seconds * rate_hz)) {
    if (trim.mode == InputClockTrim::Mode::fixed) {
      clock.set_trim(trim.ppm, 0);
      sampler.clock_changed();
    }
    if (trim.mode == InputClockTrim::Mode::automatic && make_estimator) estimator = make_estimator(rate_hz);
    plain = !clock.trimmed() && !estimator;
    sampler.made_ahead().mixer_changes = mixer.change_counter();
  }

  static std::unique_ptr<Impl> make(const Sb16Mixer& m, InputJack j, std::unique_ptr<AudioSource> source,
                                    InputClockTrim trim, const ConversionObserverFactory& make_estimator) {
    const int rate_hz = working_rate_for(source ? source->rate_hz() : 0.0);
    AntialiasKernel kernel(rate_hz);
    return std::make_unique<Impl>(m, j, std::move(source), rate_hz, std::move(kernel), trim, make_estimator);
  }

  // The card takes the codes made ahead without a call: the level it took
  // last is brought here before anything looks at last_value.
  void catch_up_level() {
    const MadeAheadConversions& a = sampler.made_ahead();
    if (a.next > level_seen && a.next <= a.coded) last_value = a.levels[a.next - 1];
    level_seen = a.next;
  }

  // While the processor halts: the next values made ahead, and their
  // levels and codes at the mixer's gain, when the mixer is as the last
  // conversion saw it (else the next conversion takes the new gain first).
  void before_halt() {
    MadeAheadConversions& a = sampler.made_ahead();
    if (sampler.next_made()) {
      if (a.next < a.coded && mixer.change_count() == a.coded_at_changes) [[likely]] return;   // all ready
    } else {
      catch_up_level();   // before the values the card took are made afresh
      sampler.prepare_more();
      level_seen = a.next;
    }
    if (!plain || !mixer_valid || mixer.change_count() != mixer_seen_changes) return;
    if (a.coded == a.count && a.coded_at_changes == mixer_seen_changes) return;
    levels_and_codes(a.values + a.next, a.levels + a.next, a.codes + a.next, a.count - a.next, gain);
    a.coded = a.count;
    a.coded_at_changes = mixer_seen_changes;
  }

  float value_at(int64_t t) {
    catch_up_level();
    const float value = converted_value_at(t);
    level_seen = sampler.made_ahead().next;
    return value;
  }
  float converted_value_at(int64_t t) {
    if (t < 0) t = 0;
    float raw = 0.0f;
    const bool converted = plain ? sampler.convert_at<false>(t, raw) : convert_trimmed(t, raw);
    if (!converted) return last_value;   // a live source has nothing yet: held
    if (!mixer_valid || mixer.change_count() != mixer_seen_changes) {
      mixer_valid = true;
      mixer_seen_changes = mixer.change_count();
      gain = mixer_input_gain(mixer, jack);
      // The AGC follows the switches here as well as with each new block:
      // switched out, it starts afresh even when no block was made meanwhile.
      agc.follow_mixer();
    }
    last_value = level_of(raw);
    return last_value;
  }

  float level_of(float raw) const { return level_at_gain(raw, gain); }

  // The DSP's code at t. Usually its value was made ahead and the mixer is
  // as the last conversion saw it: then the value is finished here, on a
  // short path.
  uint8_t code_at(int64_t t) {
    catch_up_level();
    if (plain && mixer_valid && mixer.change_count() == mixer_seen_changes) [[likely]] {
      const int k = sampler.take_made_ahead(t < 0 ? 0 : t);
      if (k >= 0) [[likely]] {
        last_value = level_of(sampler.made_ahead().values[k]);
        level_seen = sampler.made_ahead().next;
        return code_of_level(last_value);
      }
    }
    return code_converted_at(t);
  }
  // Out of line, so that the usual conversion stays small.
  [[gnu::noinline]] uint8_t code_converted_at(int64_t t) { return CardInputSignal::adc_code(value_at(t)); }

  // A conversion with the source clock trimmed or to be trimmed: with an
  // automatic trim it goes to the estimator, and a new estimate to the
  // clock. Out of line, so that the untrimmed path stays small.
  [[gnu::noinline]] bool convert_trimmed(int64_t t, float& raw) {
    if (!sampler.convert_at<true>(t, raw)) return false;
    if (estimator && estimator->add(t, clock.position_at(t), raw)) {
      clock.set_trim(*estimator->ppm(), t);
      sampler.clock_changed();
    }
    return true;
  }

  bool consumed_by(int64_t t) {
    if (!stream.has_source()) return true;
    if (stream.live()) return false;
    // The audio goes on whether or not the DSP samples it: read the file up to t.
    const int64_t index = clock.index_at(t);
    if (!stream.drained()) stream.make_up_to(index, index - sampler.window_samples());
    return stream.drained() && index >= stream.data_end_index() + tail_samples;
  }

  // consumed_by reads nothing and says no until the read point reaches what
  // the stream holds or, once drained, the end of the tail.
  int64_t unconsumed_until(int64_t t) const {
    if (!stream.has_source() || !plain) return t;   // over already, or a clock that may move
    if (stream.live()) return INT64_MAX;
    const int64_t limit = stream.drained() ? stream.data_end_index() + tail_samples : stream.end_index();
    // The first time whose index is at the limit: index_at(t) = t * rate / pit_input_hz.
    const int64_t rate = clock.rate_hz();
    return (limit * pit_input_hz + rate - 1) / rate;
  }
};

AnalogInput::AnalogInput(const Sb16Mixer& mixer, InputJack jack, std::unique_ptr<AudioSource> source,
                         InputClockTrim trim, const ConversionObserverFactory& estimator)
    : impl_(Impl::make(mixer, jack, std::move(source), trim, estimator)) {
  set_made_ahead(&impl_->sampler.made_ahead());
}

AnalogInput::~AnalogInput() = default;

float AnalogInput::adc_input_at(int64_t t_cycles) { return impl_->value_at(t_cycles); }
uint8_t AnalogInput::adc_code_at(int64_t t_cycles) { return impl_->code_at(t_cycles); }

// Looked at first here, without a call: at most halts the next code is ready.
void AnalogInput::before_halt() {
  if (made_ahead()->ready()) [[likely]] return;
  impl_->before_halt();
}

bool AnalogInput::consumed_by(int64_t t_cycles) { return impl_->consumed_by(t_cycles); }
int64_t AnalogInput::unconsumed_until(int64_t now_cycles) { return impl_->unconsumed_until(now_cycles); }

double AnalogInput::agc_gain() const { return impl_->agc.gain(); }

uint64_t AnalogInput::non_finite_samples() const { return impl_->stream.non_finite_samples(); }
const std::string& AnalogInput::input_error() const { return impl_->stream.source_error(); }

double AnalogInput::clock_trim_ppm() const { return impl_->clock.trim_ppm(); }
std::optional<double> AnalogInput::clock_estimate_ppm() const {
  return impl_->estimator ? impl_->estimator->ppm() : std::nullopt;
}

}  // namespace machine
