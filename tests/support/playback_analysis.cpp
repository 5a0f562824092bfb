#include "playback_analysis.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <complex>
#include <cstdarg>
#include <cstdio>
#include <iterator>
#include <memory>
#include <numbers>
#include <string_view>

#include "common/settings.h"
#include "machine/core/clock.h"
#include "machine/devices/opl/opl2.h"
#include "machine/frontends/audio_file_source.h"
#include "machine/runtime/dos.h"
#include "shell/program.h"
#include "soundcard/fm.h"
#include "soundcard/mixer.h"
#include "timing/timer.h"
#include "transmitter_start.h"
#include "transmitter/encoder.h"
#include "transmitter/keying.h"

namespace playback {

namespace {

// ---------------------------------------------------------------- the pattern

// Where the keying handler logs, for the length of one run_pattern.
std::vector<SentHalfPixel>* sent_log = nullptr;

void watched_txsampler() {
  const int64_t called_at = machine::Pc::current().core().now_cycles();
  txsampler();
  if (txdecim == 0 && lacount != 0 && sent_log) sent_log->push_back({called_at, tone_on});
}

constexpr double tune_up_s = 2.0;     // the solid block, character 127
const char* const letters = "  CQ CQ DE Q9ZZX  ";

double queued_seconds() { return static_cast<uint16_t>(lacount) / half_pixels_per_s; }

void send(uint8_t c) {
  // The transmit screen's pacing: encode only while fewer than 10 are queued.
  while (static_cast<int16_t>(lacount - lbcount) >= 10) dos::idle();
  transchar(c);
}

// The program's side of the run, as the transmit screen drives it: a space,
// the tune-up block for 2 s, letters, idle spaces, a closing "K"; the run ends
// 20 ms after the last half-pixel, so the end of the audio is still queued in
// the output path when the program exits.
int send_pattern() {
  tone_on = txdecim = 0;
  lacount = lbcount = 0;
  start_transmitter(watched_txsampler);

  send(' ');
  const double tune_from = queued_seconds();
  while (queued_seconds() - tune_from < tune_up_s) send(127);
  for (const char* p = letters; *p; ++p) send(static_cast<uint8_t>(*p));
  while (queued_seconds() < closing_s) send(' ');
  send('K');
  while (lacount != lbcount) dos::idle();
  machine::Pc::current().core().wait_cycles(machine::cycles_from_ms(20));
  RESETTIMER();
  FM_STOP_TONE(0);
  dos::exit(0);
}

// ---------------------------------------------------------------- the analysis

// The tone is searched for up to this pitch; a recording must hold it.
constexpr double highest_tone_hz = 1200.0;

// Magnitude of the spectrum of the (already windowed) samples at frequency f.
double spectrum_at(const std::vector<double>& x, double rate_hz, double f) {
  const std::complex<double> step = std::polar(1.0, -2.0 * std::numbers::pi * f / rate_hz);
  std::complex<double> rot = 1.0, acc = 0.0;
  for (size_t i = 0; i < x.size(); ++i) {
    acc += x[i] * rot;
    rot *= step;
    if ((i & 1023) == 1023) rot /= std::abs(rot);
  }
  return std::abs(acc);
}

// The peak of the Hann-windowed spectrum between 600 and 1200 Hz: a 2 Hz
// grid, then a golden-section search around the best grid point.
double tone_frequency(const float* samples, size_t n, double rate_hz) {
  std::vector<double> x(n);
  for (size_t i = 0; i < n; ++i)
    x[i] = samples[i] * (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n)));
  double best_f = 600, best_m = -1;
  for (double f = 600; f <= highest_tone_hz; f += 2.0) {
    const double mag = spectrum_at(x, rate_hz, f);
    if (mag > best_m) best_m = mag, best_f = f;
  }
  double a = best_f - 2.0, b = best_f + 2.0;
  const double g = (std::sqrt(5.0) - 1.0) / 2.0;
  double c = b - g * (b - a), d = a + g * (b - a);
  double mc = spectrum_at(x, rate_hz, c), md = spectrum_at(x, rate_hz, d);
  while (b - a > 0.005) {
    if (mc > md) {
      b = d, d = c, md = mc;
      c = b - g * (b - a);
      mc = spectrum_at(x, rate_hz, c);
    } else {
      a = c, c = d, mc = md;
      d = a + g * (b - a);
      md = spectrum_at(x, rate_hz, d);
    }
  }
  return (a + b) / 2.0;
}

// Amplitude of the tone at f, per sample: mixed down to 0 Hz and averaged
// over one period of the tone, which removes the image at twice f.
std::vector<float> tone_envelope(const Recording& r, double f) {
  const size_t n = r.samples.size();
  const size_t width = std::max<size_t>(1, static_cast<size_t>(std::lround(r.rate_hz / f)));
  std::vector<std::complex<double>> mixed(n + 1, 0.0);   // running sums
  const std::complex<double> step = std::polar(1.0, -2.0 * std::numbers::pi * f / r.rate_hz);
  std::complex<double> rot = 1.0;
  for (size_t i = 0; i < n; ++i) {
    mixed[i + 1] = mixed[i] + static_cast<double>(r.samples[i]) * rot;
    rot *= step;
    if ((i & 1023) == 1023) rot /= std::abs(rot);
  }
  std::vector<float> env(n, 0.0f);
  const size_t half = width / 2;
  for (size_t i = half; i + width - half <= n; ++i)
    env[i] = static_cast<float>(2.0 * std::abs(mixed[i - half + width] - mixed[i - half]) / static_cast<double>(width));
  return env;
}

// The longest stretch above half the loudest 5 ms block: the tune-up block.
// Its middle, trimmed by 100 ms at either end, as a sample range.
std::pair<size_t, size_t> longest_tone(const Recording& r) {
  const size_t block = static_cast<size_t>(r.rate_hz / 200);
  std::vector<double> rms;
  for (size_t i = 0; i + block <= r.samples.size(); i += block) {
    double s = 0;
    for (size_t k = 0; k < block; ++k) s += static_cast<double>(r.samples[i + k]) * r.samples[i + k];
    rms.push_back(std::sqrt(s / static_cast<double>(block)));
  }
  const double top = rms.empty() ? 0 : *std::max_element(rms.begin(), rms.end());
  size_t best_from = 0, best_len = 0;
  for (size_t i = 0; i < rms.size();) {
    if (rms[i] <= top / 2) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < rms.size() && rms[j] > top / 2) ++j;
    if (j - i > best_len) best_len = j - i, best_from = i;
    i = j;
  }
  const size_t trim = static_cast<size_t>(r.rate_hz / 10);
  size_t from = best_from * block + trim, to = (best_from + best_len) * block;
  to = to > trim ? to - trim : 0;
  if (to <= from) return {0, 0};
  return {from, to};
}

// The keyed tone in a recording: its pitch (from the longest stretch of
// tone), its envelope, the level halfway to the held tone's, and the edges
// where the envelope crosses it, to a fraction of a sample.
struct Keying {
  bool found = false;
  double tone_hz = 0;
  std::vector<float> envelope;
  float cut = 0;
  std::vector<Edge> edges;
};

Keying keying_of(const Recording& r) {
  Keying k;
  if (!(r.rate_hz > 2 * highest_tone_hz)) return k;
  const auto [tone_from, tone_to] = longest_tone(r);
  if (tone_to <= tone_from) return k;
  k.tone_hz = tone_frequency(r.samples.data() + tone_from, tone_to - tone_from, r.rate_hz);
  k.envelope = tone_envelope(r, k.tone_hz);
  const std::vector<float>& env = k.envelope;
  std::vector<float> held(env.begin() + static_cast<std::ptrdiff_t>(tone_from),
                          env.begin() + static_cast<std::ptrdiff_t>(tone_to));
  std::nth_element(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(held.size() / 2), held.end());
  k.cut = held[held.size() / 2] / 2;
  bool on = false;
  for (size_t i = 1; i < env.size(); ++i) {
    if ((env[i] > k.cut) == on) continue;
    on = !on;
    const double frac = (k.cut - env[i - 1]) / static_cast<double>(env[i] - env[i - 1]);
    k.edges.push_back({(static_cast<double>(i - 1) + frac) / r.rate_hz, on});
  }
  k.found = true;
  return k;
}

[[gnu::format(printf, 1, 2)]] std::string format(const char* fmt, ...) {
  char buf[256];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, args);
  va_end(args);
  return buf;
}

}  // namespace

machine::Pc::RunResult run_pattern(machine::Pc& pc, std::vector<SentHalfPixel>& sent) {
  struct LogTo {
    explicit LogTo(std::vector<SentHalfPixel>& log) { sent_log = &log; }
    ~LogTo() { sent_log = nullptr; }
  } log_to(sent);
  pc.keyboard().set_interactive(true);
  return pc.run(send_pattern);
}

double half_pixel_rate_hz(const std::vector<SentHalfPixel>& sent) {
  if (sent.size() < 2) return 0;
  const double span_s = machine::seconds_from_cycles(sent.back().cycles - sent.front().cycles);
  return span_s > 0 ? static_cast<double>(sent.size() - 1) / span_s : 0;
}

std::string pattern_problem(const std::vector<SentHalfPixel>& sent) {
  if (sent.size() <= min_half_pixels)
    return format("%zu half-pixels, a whole pattern has more than %zu", sent.size(), min_half_pixels);
  const double rate_hz = half_pixel_rate_hz(sent);
  if (!(std::fabs(rate_hz - half_pixels_per_s) <= 0.05))
    return format("half-pixels leave at %.3f a second, not %.0f", rate_hz, half_pixels_per_s);
  return {};
}

std::string pattern_text(const std::vector<SentHalfPixel>& sent) {
  std::string text;
  text.reserve(sent.size() * 12);
  for (const SentHalfPixel& h : sent) text += std::to_string(h.cycles) + ' ' + std::to_string(h.bit) + '\n';
  return text;
}

bool parse_pattern(const std::string& text, std::vector<SentHalfPixel>& sent, std::string& error) {
  std::vector<SentHalfPixel> parsed;
  size_t line_no = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line(text.data() + at, end - at);
    at = end + 1;
    ++line_no;
    SentHalfPixel h;
    const char* p = line.data();
    const char* const stop = line.data() + line.size();
    auto [after_cycles, cycles_error] = std::from_chars(p, stop, h.cycles);
    bool ok = cycles_error == std::errc{} && after_cycles < stop && *after_cycles == ' ';
    if (ok) {
      auto [after_bit, bit_error] = std::from_chars(after_cycles + 1, stop, h.bit);
      ok = bit_error == std::errc{} && after_bit == stop;
    }
    if (!ok) {
      error = "line " + std::to_string(line_no) + " is not \"CYCLES BIT\": \"" + std::string(line.substr(0, 40)) + "\"";
      return false;
    }
    if (h.bit != 0 && h.bit != 1) {
      error = "line " + std::to_string(line_no) + ": the bit is " + std::to_string(h.bit) + ", not 0 or 1";
      return false;
    }
    if (!parsed.empty() && h.cycles <= parsed.back().cycles) {
      error = "line " + std::to_string(line_no) + ": the time does not rise";
      return false;
    }
    parsed.push_back(h);
  }
  sent = std::move(parsed);
  return true;
}

bool read_recording(const std::string& path, Recording& r, std::string& error) {
  std::unique_ptr<machine::AudioSource> source = machine::open_audio_file(path, error);
  if (!source) return false;
  r = {{}, source->rate_hz()};
  float block[4096];
  while (size_t n = source->read(block, std::size(block))) r.samples.insert(r.samples.end(), block, block + n);
  if (!source->error().empty()) {
    error = source->error();
    return false;
  }
  if (r.samples.empty()) {
    error = path + " holds no samples";
    return false;
  }
  for (float s : r.samples)
    if (!std::isfinite(s)) {
      error = path + " holds samples that are not numbers";
      return false;
    }
  return true;
}

std::string PlaybackFigures::summary() const {
  char buf[512];
  std::snprintf(buf, sizeof buf,
                "tone %.2f Hz; edges %zu/%zu matched, %zu extra; offset %.3f s -> %.3f s (growth %.3f ms); "
                "duration ratio %.6f; falling edges lag %.3f ms; half-pixels agree %.4f",
                tone_hz, edges_matched, edges_expected, edges_extra, first_offset_s, last_offset_s, growth_ms,
                duration_ratio, falling_lag_ms, half_pixel_agreement);
  return buf;
}

double expected_tone_hz() { return 557.0 * machine::Opl2::rate_hz / 32768.0; }

std::string verdict(const PlaybackFigures& f, const Limits& limits) {
  std::string why;
  if (std::fabs(f.tone_hz - expected_tone_hz()) > limits.tone_tolerance_hz)
    why += format("pitch: %.2f Hz, not within %.2f Hz of %.2f Hz; ", f.tone_hz, limits.tone_tolerance_hz,
                  expected_tone_hz());
  if (f.edges_expected == 0 || f.edges_matched != f.edges_expected || f.edges_extra != 0)
    why += format("edges: %zu of %zu sent matched, %zu extra; ", f.edges_matched, f.edges_expected, f.edges_extra);
  if (!(std::fabs(f.duration_ratio - 1.0) <= limits.duration_tolerance))
    why += format("duration: ratio %.6f, not within %g of 1; ", f.duration_ratio, limits.duration_tolerance);
  if (!(std::fabs(f.growth_ms) <= limits.growth_tolerance_ms))
    why += format("growth: the delay changed by %+.3f ms, more than %.3f ms either way; ", f.growth_ms,
                  limits.growth_tolerance_ms);
  if (!(f.half_pixel_agreement >= limits.min_agreement))
    why += format("pattern: %.4f of the half-pixels heard as sent, below %.4f; ", f.half_pixel_agreement,
                  limits.min_agreement);
  return why;
}

std::vector<Edge> sent_edges(const std::vector<SentHalfPixel>& sent) {
  std::vector<Edge> edges;
  int state = 0;   // the tone is off before the first half-pixel
  for (const SentHalfPixel& h : sent) {
    if (h.bit != state) edges.push_back({machine::seconds_from_cycles(h.cycles), h.bit == 1});
    state = h.bit;
  }
  return edges;
}

std::vector<SentHalfPixel> pattern_from_rendering(const Recording& rendering) {
  std::vector<SentHalfPixel> sent;
  const Keying k = keying_of(rendering);
  if (!k.found || k.edges.empty()) return sent;
  const double half_pixel_s = 10.0 / 2450.0;
  // From the first rise to the last fall, each stretch in whole half-pixels
  // (the nearest count), then a few off ones after the last.
  for (size_t e = 0; e < k.edges.size(); ++e) {
    if (e == 0 && !k.edges[e].rising) continue;
    const double from_s = k.edges[e].t;
    const double to_s = e + 1 < k.edges.size() ? k.edges[e + 1].t : from_s + 4 * half_pixel_s;
    const auto count = std::max<long>(1, std::lround((to_s - from_s) / half_pixel_s));
    for (long j = 0; j < count; ++j)
      sent.push_back({machine::cycles_from_seconds(from_s + static_cast<double>(j) * half_pixel_s),
                      k.edges[e].rising ? 1 : 0});
  }
  return sent;
}

PlaybackFigures analyse(const Recording& r, const std::vector<SentHalfPixel>& sent) {
  PlaybackFigures f;
  const std::vector<Edge> expected = sent_edges(sent);
  f.edges_expected = expected.size();
  if (expected.empty()) return f;
  const Keying keying = keying_of(r);
  if (!keying.found) return f;
  f.tone_hz = keying.tone_hz;
  const std::vector<float>& env = keying.envelope;
  const float cut = keying.cut;
  const std::vector<Edge>& heard = keying.edges;
  auto first_rising = std::find_if(heard.begin(), heard.end(), [](const Edge& e) { return e.rising; });
  if (first_rising == heard.end()) return f;

  // The first and last edges give the offsets, the growth of the delay and
  // the span of the pattern, whatever happens in between.
  auto last_falling = std::find_if(heard.rbegin(), heard.rend(), [](const Edge& e) { return !e.rising; });
  auto first_falling = std::find_if(heard.begin(), heard.end(), [](const Edge& e) { return !e.rising; });
  auto sent_last_falling = std::find_if(expected.rbegin(), expected.rend(), [](const Edge& e) { return !e.rising; });
  auto sent_first_falling = std::find_if(expected.begin(), expected.end(), [](const Edge& e) { return !e.rising; });
  if (last_falling == heard.rend() || sent_last_falling == expected.rend() || !expected.front().rising) return f;
  f.first_offset_s = first_rising->t - expected.front().t;
  f.falling_lag_ms = (first_falling->t - sent_first_falling->t - f.first_offset_s) * 1000.0;
  f.last_offset_s = last_falling->t - sent_last_falling->t - f.falling_lag_ms / 1000.0;
  f.growth_ms = (f.last_offset_s - f.first_offset_s) * 1000.0;
  f.duration_ratio = (last_falling->t - first_rising->t) / (sent_last_falling->t - expected.front().t);

  // After that one offset (and the release's lag for falling edges), every
  // sent edge must have a heard edge of its kind within a third of a half-pixel.
  constexpr double window_s = 0.0015;
  std::vector<char> used(heard.size(), 0);
  size_t cursor = 0;
  for (const Edge& e : expected) {
    const double predicted = e.t + f.first_offset_s + (e.rising ? 0.0 : f.falling_lag_ms / 1000.0);
    while (cursor < heard.size() && heard[cursor].t < predicted - window_s) ++cursor;
    for (size_t k = cursor; k < heard.size() && heard[k].t <= predicted + window_s; ++k)
      if (!used[k] && heard[k].rising == e.rising) {
        used[k] = 1;
        ++f.edges_matched;
        break;
      }
  }
  f.edges_extra = static_cast<size_t>(std::count(used.begin(), used.end(), 0));

  // Each half-pixel, heard at its middle with the first offset.
  size_t agree = 0;
  const double half_pixel_s = 10.0 / 2450.0;
  for (const SentHalfPixel& h : sent) {
    const double t = machine::seconds_from_cycles(h.cycles) + f.first_offset_s + half_pixel_s / 2;
    const auto i = static_cast<size_t>(std::llround(t * r.rate_hz));
    const int heard_bit = i < env.size() && env[i] > cut ? 1 : 0;
    agree += heard_bit == h.bit;
  }
  f.half_pixel_agreement = static_cast<double>(agree) / static_cast<double>(sent.size());
  return f;
}

}  // namespace playback
