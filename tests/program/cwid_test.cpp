// The CW identification: "DE " and the callsign in Morse on the FM tone,
// timed by millisecond waits with the timer given back, then the keying
// handler installed again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/settings.h"
#include "hell_recording.h"
#include "machine/core/clock.h"
#include "machine/pc.h"
#include "machine/devices/display/display_adapter.h"
#include "machine/devices/soundblaster/analog_output.h"
#include "machine/frontends/audio_file_source.h"
#include "machine/frontends/wav_file_sink.h"
#include "machine/services/console.h"
#include "machine/runtime/dos.h"
#include "scratch_dir.h"
#include "shell/program.h"
#include "soundcard/dsp.h"
#include "soundcard/fm.h"
#include "soundcard/mixer.h"
#include "timing/timer.h"
#include "transmitter/cwid.h"
#include "transmitter/encoder.h"
#include "transmitter/keying.h"
#include "transmitter_start.h"

namespace {

using test_support::ScratchDir;

using machine::cycles_from_ms;

// Every key-on and key-off of channel 0 (register 0xB0 bit 5), with its machine time.
struct KeyLog {
  struct Edge {
    int64_t cycles;
    bool on;
  };
  explicit KeyLog(machine::Pc& m) : m_(m) {
    m.core().bus().set_observer([this](const machine::PortAccess& a) {
      if (!a.is_write) return;
      if (a.port == 0x388) selected_ = a.value;
      if (a.port == 0x389 && selected_ == 0xB0) edges.push_back({a.time_cycles, (a.value & 0x20) != 0});
    });
  }
  ~KeyLog() { m_.core().bus().set_observer(nullptr); }
  std::vector<int64_t> times(bool on) const {
    std::vector<int64_t> out;
    for (const Edge& e : edges)
      if (e.on == on) out.push_back(e.cycles);
    return out;
  }
  std::vector<Edge> edges;

 private:
  machine::Pc& m_;
  uint8_t selected_ = 0;
};

// The transmit screen's state when F5 comes: the synthesizer voiced, the
// mixer at its start-up levels, the keying handler on channel 0.
class Cwid : public ::testing::Test {
 protected:
  Cwid() : scope_(m_) {
    m_.keyboard().set_interactive(true);   // idling never ends this run
    start_transmitter(txsampler);
  }
  ~Cwid() override { RESETTIMER(); }

  machine::Pc m_{machine::PcConfig{}};
  machine::Pc::Scope scope_;
};

// The modelled key-on and key-off times of a text, from the first key-on.
// The waits are exact; around them the synthesizer writes cost port
// accesses of one cycle each: a register write is 43 accesses (register
// number, 6 status reads, value, 35 status reads). FM_PLAY_TONE writes five
// registers, the key-on (0xB0) last: its value is access 4 * 43 + 8, and 35
// follow. FM_STOP_TONE writes only 0xB0: its value is access 8, 35 follow.
struct Timeline {
  std::vector<int64_t> on, off;
  int64_t end = 0;   // when cwid has sent everything (the last wait is over)
};
Timeline model(const std::string& text) {
  constexpr int64_t write_accesses = 43, value_access = 8;
  constexpr int64_t to_key_on = 4 * write_accesses + value_access, to_key_off = value_access;
  constexpr int64_t after_value = write_accesses - value_access;
  Timeline t;
  int64_t next_on = 0;   // where the next key-on falls if an element comes next
  for (unsigned char c : text) {
    if (c == ' ') {
      next_on += cycles_from_ms(400);
      continue;
    }
    if (c < 44 || c > 90) continue;
    for (int j = length[c - 44] - 1; j >= 0; --j) {
      const int64_t on = next_on;
      const int64_t off = on + after_value + cycles_from_ms(((letts[c - 44] >> j) & 1) ? 200 : 67) + to_key_off;
      t.on.push_back(on);
      t.off.push_back(off);
      next_on = off + after_value + cycles_from_ms(67) + to_key_on;
    }
    next_on += cycles_from_ms(200);
  }
  t.end = next_on - to_key_on;
  return t;
}

// The tone's amplitude envelope: the signal mixed down with the tone's own
// frequency and averaged over one period, centred, so that it has no delay.
std::vector<double> envelope(const std::vector<float>& x, double tone_hz, double rate_hz) {
  const int half = static_cast<int>(std::lround(rate_hz / tone_hz / 2));
  const double w = 2 * 3.14159265358979323846 * tone_hz / rate_hz;
  std::vector<double> i_sum(x.size() + 1, 0.0), q_sum(x.size() + 1, 0.0);
  for (size_t n = 0; n < x.size(); ++n) {
    i_sum[n + 1] = i_sum[n] + x[n] * std::cos(w * static_cast<double>(n));
    q_sum[n + 1] = q_sum[n] + x[n] * std::sin(w * static_cast<double>(n));
  }
  std::vector<double> env(x.size(), 0.0);
  for (size_t n = static_cast<size_t>(half); n + static_cast<size_t>(half) < x.size(); ++n) {
    const size_t a = n - static_cast<size_t>(half), b = n + static_cast<size_t>(half) + 1;
    const double k = 2.0 / static_cast<double>(b - a);
    env[n] = k * std::hypot(i_sum[b] - i_sum[a], q_sum[b] - q_sum[a]);
  }
  return env;
}

// Where the envelope crosses half its peak, in fractional samples.
void crossings(const std::vector<double>& env, std::vector<double>& rises, std::vector<double>& falls) {
  const double half = 0.5 * *std::max_element(env.begin(), env.end());
  for (size_t n = 1; n < env.size(); ++n) {
    const bool was = env[n - 1] >= half, is = env[n] >= half;
    if (was == is) continue;
    const double at = static_cast<double>(n - 1) + (half - env[n - 1]) / (env[n] - env[n - 1]);
    (is ? rises : falls).push_back(at);
  }
}

// Where the release of a held tone starts, in the 20 samples before `near`
// (where its level has fallen to half).
// The tone is fitted over the 30 ms before (its phase runs on through the
// release); then the release is fitted, by least squares over the next few
// milliseconds, as that tone falling from its full level at a constant rate
// in dB from a start time. With the phase known, the estimate does not
// depend on where in its cycle the tone was cut.
double release_start(const std::vector<float>& x, double w, double near, double rate_hz) {
  const long n0 = static_cast<long>(near);
  const long fit_from = n0 - static_cast<long>(0.030 * rate_hz), fit_to = n0 - static_cast<long>(0.001 * rate_hz);
  double cc = 0, cs = 0, ss = 0, xc = 0, xs = 0;
  for (long n = fit_from; n < fit_to; ++n) {
    const double c = std::cos(w * static_cast<double>(n)), s = std::sin(w * static_cast<double>(n));
    cc += c * c, cs += c * s, ss += s * s, xc += x[n] * c, xs += x[n] * s;
  }
  const double det = cc * ss - cs * cs;
  const double a = (xc * ss - xs * cs) / det, b = (xs * cc - xc * cs) / det;
  const long from = fit_to, to = n0 + static_cast<long>(0.003 * rate_hz);
  std::vector<double> tone;
  for (long n = from; n < to; ++n) tone.push_back(a * std::cos(w * static_cast<double>(n)) + b * std::sin(w * static_cast<double>(n)));
  auto cost = [&](double start, double db_per_sample) {
    const double k = db_per_sample * std::log(10.0) / 20.0;
    double sum = 0;
    for (long n = from; n < to; ++n) {
      const double u = static_cast<double>(n) - start;
      const double e = x[n] - (u <= 0 ? 1.0 : std::exp(-k * u)) * tone[n - from];
      sum += e * e;
    }
    return sum;
  };
  // For each start, the best rate (the cost is unimodal in it).
  auto best_cost = [&](double start) {
    double lo = 0.05, hi = 3.0;
    for (int i = 0; i < 30; ++i) {
      const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
      if (cost(start, m1) < cost(start, m2)) hi = m2;
      else lo = m1;
    }
    return cost(start, (lo + hi) / 2);
  };
  double best_start = near, least = INFINITY;
  for (double start = near - 20; start <= near + 4; start += 0.1) {
    const double c = best_cost(start);
    if (c < least) least = c, best_start = start;
  }
  {
    const double centre = best_start;
    for (double start = centre - 0.1; start <= centre + 0.1; start += 0.01) {
      const double c = best_cost(start);
      if (c < least) least = c, best_start = start;
    }
  }
  return best_start;
}

TEST(CwidAudio, DeXOnTheRenderedAudioFollowsTheWaitsAndTheWriteCosts) {
  constexpr int rate_hz = 48000;
  constexpr double cycles_per_sample = static_cast<double>(machine::pit_input_hz) / rate_hz;
  // The chip sounds 850 Hz as F-number 557 in block 5 at its own rate.
  const double tone_hz = 557.0 * (3579545.0 / 72.0) / 32768.0;
  ScratchDir dir("feldhell_cwid");
  const std::string wav = (dir.path / "cwid.wav").string();

  std::vector<int64_t> on_cycles, off_cycles;
  int64_t returned_cycles = 0;
  {
    machine::Pc m{machine::PcConfig{}};
    machine::Pc::Scope scope(m);
    std::string error;
    auto sink = machine::create_wav_file_sink(wav, rate_hz, error);
    ASSERT_TRUE(sink) << error;
    m.connect_audio_sink(std::move(sink));
    std::strcpy(callsign, "X");
    start_transmitter(txsampler);
    m.core().wait_cycles(machine::pit_input_hz / 10);
    KeyLog log(m);
    cwid();
    returned_cycles = m.core().now_cycles();
    on_cycles = log.times(true);
    off_cycles = log.times(false);
    m.core().wait_cycles(machine::pit_input_hz / 5);
    RESETTIMER();
    m.card_output()->finish(m.core().now_cycles());
  }

  const Timeline t = model("DE X");
  ASSERT_EQ(t.on.size(), 8u);   // -.. . -..-
  ASSERT_EQ(on_cycles.size(), t.on.size());
  ASSERT_EQ(off_cycles.size(), t.off.size());
  // On the ports: the model, give or take the system clock's interrupt
  // (11 cycles) where one falls among the writes.
  const int64_t first_on = on_cycles[0];
  for (size_t k = 0; k < t.on.size(); ++k) {
    EXPECT_NEAR(static_cast<double>(on_cycles[k] - first_on), static_cast<double>(t.on[k]), 22.0) << "key-on " << k;
    EXPECT_NEAR(static_cast<double>(off_cycles[k] - first_on), static_cast<double>(t.off[k]), 22.0) << "key-off " << k;
  }
  // "DE X" lasts 2471 ms of waits from its first element.
  EXPECT_NEAR(machine::seconds_from_cycles(returned_cycles - first_on), 2.471, 0.002);

  // In the audio: every edge where the model puts it, within one output
  // sample, after the constant latency of the attack or the release.
  const std::vector<float> audio = test_support::read_audio_file(wav);
  std::vector<double> rises, falls;
  crossings(envelope(audio, tone_hz, rate_hz), rises, falls);
  ASSERT_EQ(rises.size(), t.on.size());
  ASSERT_EQ(falls.size(), t.off.size());
  auto sample_of = [&](int64_t cycles) { return static_cast<double>(cycles) / cycles_per_sample; };
  // The latency is the mean over the edges: the synthesizer applies a write
  // at its next own sample, and the release steps its level in a pattern
  // that repeats every four of them.
  // Each key-on starts the tone in the same phase, so its half-level
  // crossing is a fixed time after the write. A key-off cuts the tone
  // anywhere in its cycle: its edge is where the fitted release starts.
  const double w = 2 * 3.14159265358979323846 * tone_hz / rate_hz;
  for (double& fall : falls) fall = release_start(audio, w, fall, rate_hz);
  double rise_latency = 0, fall_latency = 0;
  for (size_t k = 0; k < t.on.size(); ++k) {
    rise_latency += (rises[k] - sample_of(first_on + t.on[k])) / static_cast<double>(t.on.size());
    fall_latency += (falls[k] - sample_of(first_on + t.off[k])) / static_cast<double>(t.off.size());
  }
  double worst = 0;
  for (size_t k = 0; k < t.on.size(); ++k) {
    const double on_error = rises[k] - sample_of(first_on + t.on[k]) - rise_latency;
    const double off_error = falls[k] - sample_of(first_on + t.off[k]) - fall_latency;
    EXPECT_LE(std::fabs(on_error), 1.0) << "key-on " << k;
    EXPECT_LE(std::fabs(off_error), 1.0) << "key-off " << k;
    worst = std::max({worst, std::fabs(on_error), std::fabs(off_error)});
  }
  // The attack and the release reach half the level within a few milliseconds.
  EXPECT_LT(std::fabs(rise_latency), 0.003 * rate_hz);
  EXPECT_LT(std::fabs(fall_latency), 0.003 * rate_hz);
  // Edge to edge, with the latencies taken out.
  auto span_ms = [&](double to, double from) { return (to - from) * 1000.0 / rate_hz; };
  const double on0 = rises[0] - rise_latency, off0 = falls[0] - fall_latency, on1 = rises[1] - rise_latency;
  const double off1 = falls[1] - fall_latency, off2 = falls[2] - fall_latency, on3 = rises[3] - rise_latency;
  const double off3 = falls[3] - fall_latency, on4 = rises[4] - rise_latency;
  std::printf("CW ID \"DE X\" on the rendered audio at %d Hz: dash %.3f ms, dot %.3f ms, element gap %.3f ms, "
              "character gap %.3f ms, word gap %.3f ms; half level %.2f samples after a key-on, release from "
              "%.2f samples after a key-off; worst edge %.3f samples from the model\n",
              rate_hz, span_ms(off0, on0), span_ms(off1, on1), span_ms(on1, off0), span_ms(on3, off2),
              span_ms(on4, off3), rise_latency, fall_latency, worst);
}

// The elements sent, from the key-on and key-off times: '.' or '-' for each
// element; between elements nothing (67 ms), ' ' (267 ms, a new character),
// "  " (667 ms, a blank), '+' (467 ms: a character with no elements).
std::string morse_of(const KeyLog& log) {
  const std::vector<int64_t> on = log.times(true), off = log.times(false);
  std::string out;
  for (size_t k = 0; k < on.size() && k < off.size(); ++k) {
    if (k > 0) {
      const double gap_ms = machine::seconds_from_cycles(on[k] - off[k - 1]) * 1000;
      if (gap_ms > 600) out += "  ";
      else if (gap_ms > 400) out += "+";
      else if (gap_ms > 200) out += " ";
    }
    out += machine::seconds_from_cycles(off[k] - on[k]) > 0.15 ? '-' : '.';
  }
  return out;
}

TEST_F(Cwid, SendsDeAndTheCallsignCharacterByCharacter) {
  struct Case {
    const char* callsign;
    const char* morse;
  };
  const Case cases[] = {
      {"X", "-.. .  -..-"},
      {"Q9AB/P", "-.. .  --.- ----. .- -... -..-. .--."},
      {"012345678", "-.. .  ----- .---- ..--- ...-- ....- ..... -.... --... ---.."},   // nine: 12 in all
      {"A-B", "-.. .  .-+-..."},      // '-' sends no element, only the pause
      {"A@B", "-.. .  .-+-..."},
      {"A!B", "-.. .  .- -..."},      // no row in the table: skipped
      {"AbB", "-.. .  .- -..."},      // lower case from a hand-edited file
      {"A\xC9" "B", "-.. .  .- -..."},
      {"A~B", "-.. .  .- -..."},
      {"A,.?", "-.. .  .- --..-- .-.-.- ..--.."},
      {":;<=>", "-.. .  ...-.- .-.-. -....- -...- .-.--."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.callsign);
    std::memset(callsign, 0, sizeof callsign);
    std::strncpy(callsign, c.callsign, sizeof callsign - 1);
    KeyLog log(m_);
    cwid();
    EXPECT_EQ(morse_of(log), c.morse);
  }
}

TEST_F(Cwid, ACallsignWithoutTerminatorIsCutToNineCharacters) {
  std::memset(callsign, 'E', sizeof callsign);   // all ten bytes, no terminator
  KeyLog log(m_);
  cwid();
  EXPECT_EQ(morse_of(log), "-.. .  . . . . . . . . .");
}

TEST_F(Cwid, HandsTheTimerBackToTheKeyingHandlerWithTheQueueKept) {
  std::strcpy(callsign, "E");
  // Some half-pixels waiting, the divider part-way, a sample ring in use.
  transchar('T');
  m_.core().wait_cycles(machine::pit_input_hz / 50);
  const int16_t la = lacount, lb = lbcount;
  ASSERT_GT(static_cast<int16_t>(la - lb), 0);
  outbuf = 100;
  inbuf = 50;
  const uint64_t interrupts_before = m_.core().interrupts_delivered(0);
  const int64_t start = m_.core().now_cycles();
  cwid();
  // The system clock alone interrupted the identification: 18.2 a second.
  const double seconds = machine::seconds_from_cycles(m_.core().now_cycles() - start);
  EXPECT_NEAR(static_cast<double>(m_.core().interrupts_delivered(0) - interrupts_before), seconds * 18.2, 1.5);
  EXPECT_EQ(lacount, la);
  EXPECT_EQ(lbcount, lb);
  EXPECT_EQ(outbuf, 0);
  EXPECT_EQ(inbuf, 0);
  EXPECT_EQ(Channels[0].cHandler, &txsampler);
  EXPECT_EQ(Channels[0].cRate, COMPUTEDELAY(2450));
  EXPECT_EQ(TicksPerClk, COMPUTEDELAY(2450));
  // Keying goes on from where it stood.
  m_.core().wait_cycles(machine::pit_input_hz / 10);
  EXPECT_NE(lbcount, lb);
}

TEST_F(Cwid, TheFirstInkAfterTheIdentificationIsKeyed) {
  std::strcpy(callsign, "E");
  // The tone was sounding when F5 came: ink is queued behind the identification.
  transchar(127);
  while (tone_on == 0) dos::idle();
  KeyLog log(m_);
  cwid();
  const size_t edges_in_cwid = log.edges.size();
  ASSERT_FALSE(log.edges.back().on);
  m_.core().wait_cycles(machine::pit_input_hz / 20);   // a dozen half-pixels, all ink
  ASSERT_GT(log.edges.size(), edges_in_cwid) << "the ink after the identification was not keyed";
  EXPECT_TRUE(log.edges[edges_in_cwid].on);
  EXPECT_EQ(tone_on, 1);
}

TEST_F(Cwid, MorseWindowIsRows20To23InCyanWithWhiteText) {
  machine::Console& console = m_.console();
  console.put_text("above");
  morsewind();
  dos::printf("%s", "AB");
  machine::DisplayAdapter& d = m_.display();
  EXPECT_EQ(d.cell(0, 19).ch, 'A');   // the window's top-left corner is column 1, row 20
  EXPECT_EQ(d.cell(1, 19).ch, 'B');
  EXPECT_EQ(d.cell(0, 19).attr, 0x3F);   // white on cyan
  for (int row = 19; row <= 22; ++row)
    for (int col = 0; col < 80; col += 79) EXPECT_EQ(d.cell(col, row).attr >> 4, 3) << col << "," << row;
  EXPECT_EQ(d.cell(0, 18).attr >> 4, 0);   // rows 19 and 24 are outside
  EXPECT_EQ(d.cell(0, 23).attr >> 4, 0);
  EXPECT_EQ(console.row_text(1), "above");
}

}  // namespace
