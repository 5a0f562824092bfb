// Live playback: the keyed FM tone played in realtime through the default
// playback device, and the analysis that checks a recording of it against the
// half-pixels the keying handler sent (pitch, keying pattern, timing, drift).
//
// LivePlayback.* talk to a real sound server and skip themselves unless
// FELDHELL_LIVE_AUDIO=1 is set (scripts/smoke_live_playback.sh sets it up):
//   PlaysThroughTheDefaultDevice  runs the pattern and writes what was sent to
//                                 FELDHELL_LIVE_PATTERN (if set);
//   RecordingFollowsThePattern    analyses FELDHELL_LIVE_RECORDING against it.
// PlaybackAnalysis.* prove the analysis on the card's output rendered in fast
// mode, and on that output spoilt in the ways a live path can spoil it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "app/session.h"
#include "common/settings.h"
#include "machine/core/clock.h"
#include "machine/pc.h"
#include "machine/devices/soundblaster/analog_output.h"
#include "machine/frontends/audio_file_source.h"
#include "machine/frontends/sdl_audio_out.h"
#include "machine/runtime/dos.h"
#include "shell/program.h"
#include "soundcard/fm.h"
#include "soundcard/mixer.h"
#include "timing/timer.h"
#include "transmitter/encoder.h"
#include "transmitter/keying.h"

namespace {

// ---------------------------------------------------------------- the pattern

struct SentHalfPixel {
  int64_t cycles;   // machine time of the keying call that sent it
  int bit;          // the tone's state after that call
};

std::vector<SentHalfPixel>* sent_log = nullptr;

void watched_txsampler() {
  const int64_t called_at = machine::Core::current().now_cycles();
  txsampler();
  if (txdecim == 0 && lacount != 0 && sent_log) sent_log->push_back({called_at, tone_on});
}

constexpr double tune_up_s = 2.0;     // the solid block, character 127
constexpr double closing_s = 7.6;     // idle spaces until this much has been queued
const char* const letters = "  CQ CQ DE Q9ZZX  ";

double queued_seconds() { return static_cast<uint16_t>(lacount) / 245.0; }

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
  program_load();
  fm_setup();
  save_sb16_paras(sb16paras);
  setup_sb16_paras();
  tone_on = txdecim = 0;
  lacount = lbcount = 0;
  GRABTIMER();
  SETTIMERHANDLER(0, 2450, watched_txsampler);

  send(' ');
  const double tune_from = queued_seconds();
  while (queued_seconds() - tune_from < tune_up_s) send(127);
  for (const char* p = letters; *p; ++p) send(static_cast<uint8_t>(*p));
  while (queued_seconds() < closing_s) send(' ');
  send('K');
  while (lacount != lbcount) dos::idle();
  machine::Core::current().wait_cycles(machine::cycles_from_ms(20));
  RESETTIMER();
  FM_STOP_TONE(0);
  dos::exit(0);
}

// ---------------------------------------------------------------- analysis

struct Edge {
  double t;   // seconds
  bool rising;
};

struct Recording {
  std::vector<float> samples;
  double rate_hz = 0;
};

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
  std::string summary() const {
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "tone %.2f Hz; edges %zu/%zu matched, %zu extra; offset %.3f s -> %.3f s (growth %.3f ms); "
                  "duration ratio %.6f; falling edges lag %.3f ms; half-pixels agree %.4f",
                  tone_hz, edges_matched, edges_expected, edges_extra, first_offset_s, last_offset_s, growth_ms,
                  duration_ratio, falling_lag_ms, half_pixel_agreement);
    return buf;
  }
};

// The sound that 850 Hz on the synthesizer gives: block 5, F-number 557.
double expected_tone_hz() { return 557.0 * machine::Opl2::rate_hz / 32768.0; }

struct Limits {
  double tone_tolerance_hz = 2.0;
  double duration_tolerance = 0.005;
  double growth_tolerance_ms = 2.0;
  double min_agreement = 0.999;
};

// Empty when the figures pass; otherwise what failed.
std::string verdict(const PlaybackFigures& f, const Limits& limits = {}) {
  std::string why;
  if (std::fabs(f.tone_hz - expected_tone_hz()) > limits.tone_tolerance_hz) why += "pitch; ";
  if (f.edges_expected == 0 || f.edges_matched != f.edges_expected || f.edges_extra != 0) why += "edges; ";
  if (!(std::fabs(f.duration_ratio - 1.0) <= limits.duration_tolerance)) why += "duration; ";
  if (!(std::fabs(f.growth_ms) <= limits.growth_tolerance_ms)) why += "growth; ";
  if (!(f.half_pixel_agreement >= limits.min_agreement)) why += "pattern; ";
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
  for (double f = 600; f <= 1200; f += 2.0) {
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

PlaybackFigures analyse(const Recording& r, const std::vector<SentHalfPixel>& sent) {
  PlaybackFigures f;
  const std::vector<Edge> expected = sent_edges(sent);
  f.edges_expected = expected.size();
  const auto [tone_from, tone_to] = longest_tone(r);
  if (tone_to <= tone_from || expected.empty()) return f;
  f.tone_hz = tone_frequency(r.samples.data() + tone_from, tone_to - tone_from, r.rate_hz);

  // Edges where the envelope crosses half the held tone's level, to a fraction of a sample.
  const std::vector<float> env = tone_envelope(r, f.tone_hz);
  std::vector<float> held(env.begin() + static_cast<std::ptrdiff_t>(tone_from),
                          env.begin() + static_cast<std::ptrdiff_t>(tone_to));
  std::nth_element(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(held.size() / 2), held.end());
  const float cut = held[held.size() / 2] / 2;
  std::vector<Edge> heard;
  bool on = false;
  for (size_t i = 1; i < env.size(); ++i) {
    if ((env[i] > cut) == on) continue;
    on = !on;
    const double frac = (cut - env[i - 1]) / static_cast<double>(env[i] - env[i - 1]);
    heard.push_back({(static_cast<double>(i - 1) + frac) / r.rate_hz, on});
  }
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

// ---------------------------------------------------------------- the runs

// Keeps what the card puts out, in memory, at the rate of a playback device.
class MemorySink : public machine::AudioSink {
 public:
  explicit MemorySink(std::vector<float>& out) : out_(out) {}
  double rate_hz() const override { return 48000; }
  void write(const float* in, size_t frames) override { out_.insert(out_.end(), in, in + frames); }
  bool live() const override { return false; }
 private:
  std::vector<float>& out_;
};

struct FastRun {
  Recording card_output;
  std::vector<SentHalfPixel> sent;
};

// The pattern in fast mode, the card's output kept at 48000 Hz; made once.
const FastRun& fast_run() {
  static const FastRun run = [] {
    FastRun r;
    machine::Pc m{machine::PcConfig{}};
    m.keyboard().set_interactive(true);   // idling never ends this run
    m.connect_audio_sink(std::make_unique<MemorySink>(r.card_output.samples));
  machine::AnalogOutput& output = *m.card_output();
    r.card_output.rate_hz = 48000;
    sent_log = &r.sent;
    const auto result = m.run(send_pattern);
    sent_log = nullptr;
    EXPECT_EQ(result.ended_by, machine::EndReason::program);
    return r;
  }();
  return run;
}

Recording delayed(Recording r, double seconds) {
  r.samples.insert(r.samples.begin(), static_cast<size_t>(seconds * r.rate_hz), 0.0f);
  return r;
}

// Played at a clock that runs `factor` times slower than the machine's: every
// sound lasts factor times longer and sounds 1/factor times lower.
Recording stretched(const Recording& r, double factor) {
  Recording out{{}, r.rate_hz};
  const size_t n = static_cast<size_t>(static_cast<double>(r.samples.size()) * factor);
  for (size_t i = 0; i + 1 < n; ++i) {
    const double src = static_cast<double>(i) / factor;
    const auto k = static_cast<size_t>(src);
    if (k + 1 >= r.samples.size()) break;
    const double frac = src - static_cast<double>(k);
    out.samples.push_back(static_cast<float>(r.samples[k] * (1 - frac) + r.samples[k + 1] * frac));
  }
  return out;
}

Recording with_gap(Recording r, double at_s, double gap_s) {
  const auto at = r.samples.begin() + static_cast<std::ptrdiff_t>(at_s * r.rate_hz);
  r.samples.insert(at, static_cast<size_t>(gap_s * r.rate_hz), 0.0f);
  return r;
}

// Short gaps at regular intervals: the timing stretches, the pitch does not.
Recording with_gaps(const Recording& r, double every_s, double gap_s) {
  Recording out{{}, r.rate_hz};
  const auto every = static_cast<size_t>(every_s * r.rate_hz);
  const auto gap = static_cast<size_t>(gap_s * r.rate_hz);
  for (size_t i = 0; i < r.samples.size(); ++i) {
    if (i > 0 && i % every == 0) out.samples.insert(out.samples.end(), gap, 0.0f);
    out.samples.push_back(r.samples[i]);
  }
  return out;
}

Recording with_cut(Recording r, double at_s, double cut_s) {
  const auto at = r.samples.begin() + static_cast<std::ptrdiff_t>(at_s * r.rate_hz);
  r.samples.erase(at, at + static_cast<std::ptrdiff_t>(cut_s * r.rate_hz));
  return r;
}

// The sent times spread by a factor from the first.
std::vector<SentHalfPixel> slowed(std::vector<SentHalfPixel> sent, double factor) {
  const int64_t from = sent.front().cycles;
  for (SentHalfPixel& h : sent) h.cycles = from + static_cast<int64_t>(static_cast<double>(h.cycles - from) * factor);
  return sent;
}

// A clean keyed sine that follows the sent half-pixels exactly, at any pitch.
Recording keyed_sine(const std::vector<SentHalfPixel>& sent, double hz) {
  Recording r{{}, 48000};
  const std::vector<Edge> edges = sent_edges(sent);
  const double end = edges.back().t + 0.2;
  r.samples.assign(static_cast<size_t>(end * r.rate_hz), 0.0f);
  for (size_t k = 0; k + 1 < edges.size(); k += 2) {
    const auto from = static_cast<size_t>(edges[k].t * r.rate_hz);
    const auto to = static_cast<size_t>(edges[k + 1].t * r.rate_hz);
    for (size_t i = from; i < to; ++i)
      r.samples[i] = 0.3f * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / r.rate_hz));
  }
  return r;
}

// ---------------------------------------------------------------- fast tests

TEST(PlaybackAnalysis, TheCardsOwnOutputPassesWithNoDriftAtTheSynthesizersPitch) {
  const FastRun& run = fast_run();
  ASSERT_GT(run.sent.size(), 1800u);   // about 7.6 s of half-pixels at 245 a second
  const PlaybackFigures f = analyse(run.card_output, run.sent);
  EXPECT_EQ(verdict(f), "") << f.summary();
  EXPECT_NEAR(f.tone_hz, expected_tone_hz(), 0.2) << f.summary();
  EXPECT_NEAR(f.duration_ratio, 1.0, 2e-4) << f.summary();
  EXPECT_LT(std::fabs(f.growth_ms), 0.2) << f.summary();
  EXPECT_DOUBLE_EQ(f.half_pixel_agreement, 1.0) << f.summary();
  // The resampler's delay and the envelope's rise, no more.
  EXPECT_GE(f.first_offset_s, 0.0) << f.summary();
  EXPECT_LT(f.first_offset_s, 0.003) << f.summary();
}

TEST(PlaybackAnalysis, KeyingHalfPixelsLeaveAt245ASecond) {
  const FastRun& run = fast_run();
  ASSERT_GT(run.sent.size(), 2u);
  const double span_s = machine::seconds_from_cycles(run.sent.back().cycles - run.sent.front().cycles);
  EXPECT_NEAR(static_cast<double>(run.sent.size() - 1) / span_s, 245.0, 0.05);
}

struct SpoiltCase {
  const char* name;
  Recording (*spoil)(const Recording& card_output, const std::vector<SentHalfPixel>& sent);
  const char* fails;   // the part of the verdict that must name the fault ("" passes)
};

const SpoiltCase spoilt_cases[] = {
    {"late start only", [](const Recording& r, const auto&) { return delayed(r, 0.35); }, ""},
    {"device clock 0.7% slow", [](const Recording& r, const auto&) { return stretched(r, 1.007); }, "pitch"},
    {"keying 0.7% slow at the right pitch",
     [](const Recording&, const auto& sent) { return keyed_sine(slowed(sent, 1.007), expected_tone_hz()); },
     "duration"},
    {"1 ms of silence inserted every 100 ms", [](const Recording& r, const auto&) { return with_gaps(r, 0.1, 0.001); },
     "edges"},
    {"20 ms of silence inserted mid-run",
     [](const Recording& r, const auto&) { return with_gap(r, 5.0, 0.020); }, "growth"},
    {"20 ms dropped mid-run", [](const Recording& r, const auto&) { return with_cut(r, 5.0, 0.020); }, "growth"},
    {"the end cut off", [](const Recording& r, const auto&) { return with_cut(r, 7.5, 0.6); }, "edges"},
    {"a clean tone at 850 Hz, not the synthesizer's",
     [](const Recording&, const auto& sent) { return keyed_sine(sent, 850.0); }, "pitch"},
    {"nothing recorded", [](const Recording& r, const auto&) { return Recording{std::vector<float>(r.samples.size(), 0.0f), r.rate_hz}; },
     "edges"},
};

TEST(PlaybackAnalysis, SpoiltRecordingsAreCaughtForWhatSpoiltThem) {
  const FastRun& run = fast_run();
  for (const SpoiltCase& c : spoilt_cases) {
    SCOPED_TRACE(c.name);
    const PlaybackFigures f = analyse(c.spoil(run.card_output, run.sent), run.sent);
    const std::string why = verdict(f);
    if (*c.fails == 0)
      EXPECT_EQ(why, "") << f.summary();
    else
      EXPECT_NE(why.find(c.fails), std::string::npos) << "verdict: \"" << why << "\"; " << f.summary();
  }
}

TEST(PlaybackAnalysis, MeasuresThePitchOfAKeyedSine) {
  const FastRun& run = fast_run();
  for (double hz : {700.0, 845.0, 850.0, 1100.0}) {
    SCOPED_TRACE(hz);
    const PlaybackFigures f = analyse(keyed_sine(run.sent, hz), run.sent);
    EXPECT_NEAR(f.tone_hz, hz, 0.05);
    EXPECT_EQ(f.edges_matched, f.edges_expected) << f.summary();
  }
}

// ---------------------------------------------------------------- live tests

bool live_audio_enabled() {
  const char* v = std::getenv("FELDHELL_LIVE_AUDIO");
  return v && std::string(v) == "1";
}

std::string env_or_empty(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

TEST(LivePlayback, PlaysThroughTheDefaultDevice) {
  if (!live_audio_enabled()) GTEST_SKIP() << "set FELDHELL_LIVE_AUDIO=1 to play through the default device";
  app::Options options;
  options.audio_out = app::parse_audio_endpoint("default");
  options.board.pacing = machine::Pacing::realtime;
  app::Session session(options);
  session.pc = std::make_unique<machine::Pc>(options.board);
  machine::Pc& m = *session.pc;
  m.keyboard().set_interactive(true);
  std::string error;
  const auto open_from = std::chrono::steady_clock::now();
  ASSERT_TRUE(app::connect_audio_output(session, error)) << error;
  const double open_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - open_from).count();
  ASSERT_TRUE(session.live_audio);
  machine::AnalogOutput* output = m.card_output();
  ASSERT_NE(output, nullptr);
  auto* live = dynamic_cast<machine::LiveAudioSink*>(&output->sink());
  ASSERT_NE(live, nullptr);

  std::vector<SentHalfPixel> sent;
  sent_log = &sent;
  const auto wall_from = std::chrono::steady_clock::now();
  const auto result = m.run(send_pattern);
  const double wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_from).count();
  sent_log = nullptr;
  const double machine_s = machine::seconds_from_cycles(m.core().now_cycles());
  const double played_s = static_cast<double>(output->frames_out()) / live->rate_hz();

  std::printf("live playback: device %s at %.0f Hz opened in %.3f s; %.3f s of machine time in %.3f s; %.3f s of audio written; "
              "%lld frames dropped, %lld inserted\n",
              live->describe().c_str(), live->rate_hz(), open_s, machine_s, wall_s, played_s,
              static_cast<long long>(live->frames_dropped()), static_cast<long long>(live->frames_inserted()));
  EXPECT_EQ(result.ended_by, machine::EndReason::program) << result.message;
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_GT(machine_s, closing_s);
  EXPECT_NEAR(played_s / machine_s, 1.0, 0.005);
  EXPECT_NEAR(wall_s / machine_s, 1.0, 0.05);   // realtime pacing, plus the wait for the queue to play out
  EXPECT_EQ(live->frames_dropped(), 0);
  EXPECT_EQ(live->frames_inserted(), 0);
  ASSERT_GT(sent.size(), 1800u);

  const std::string pattern_path = env_or_empty("FELDHELL_LIVE_PATTERN");
  if (!pattern_path.empty()) {
    std::ofstream out(pattern_path);
    for (const SentHalfPixel& h : sent) out << h.cycles << ' ' << h.bit << '\n';
    ASSERT_TRUE(out.good()) << "cannot write " << pattern_path;
  }
}

TEST(LivePlayback, RecordingFollowsThePattern) {
  if (!live_audio_enabled()) GTEST_SKIP() << "set FELDHELL_LIVE_AUDIO=1 to check a recording";
  const std::string recording_path = env_or_empty("FELDHELL_LIVE_RECORDING");
  const std::string pattern_path = env_or_empty("FELDHELL_LIVE_PATTERN");
  if (recording_path.empty() || pattern_path.empty())
    GTEST_SKIP() << "FELDHELL_LIVE_RECORDING and FELDHELL_LIVE_PATTERN name the recording and what was sent";

  std::vector<SentHalfPixel> sent;
  {
    std::ifstream in(pattern_path);
    SentHalfPixel h{};
    while (in >> h.cycles >> h.bit) sent.push_back(h);
  }
  ASSERT_GT(sent.size(), 1800u) << pattern_path;
  const double span_s = machine::seconds_from_cycles(sent.back().cycles - sent.front().cycles);
  EXPECT_NEAR(static_cast<double>(sent.size() - 1) / span_s, 245.0, 0.05);
  std::string error;
  auto source = machine::open_audio_file(recording_path, error);
  ASSERT_TRUE(source) << error;
  Recording r{{}, source->rate_hz()};
  float block[4096];
  while (size_t n = source->read(block, std::size(block))) r.samples.insert(r.samples.end(), block, block + n);
  ASSERT_FALSE(r.samples.empty());

  const PlaybackFigures f = analyse(r, sent);
  std::printf("live recording: %.3f s at %.0f Hz; %s\n", static_cast<double>(r.samples.size()) / r.rate_hz, r.rate_hz,
              f.summary().c_str());
  EXPECT_EQ(verdict(f), "") << f.summary();
}

}  // namespace
