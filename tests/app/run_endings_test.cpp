// How a run ends, through the executable in fast mode with the transmit
// screen open and push-to-talk on COM1: at every end the program's exit
// routines run, so the report's last push-to-talk record has RTS down and the
// timer is the BIOS's again; a --stop-at is the end when it is given; a key
// script used up while text is still being sent ends once all of it has gone
// out; no key of a script is lost to the 15-key buffer.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "binary_run.h"
#include "hell_decode.h"
#include "hell_text.h"
#include "machine/core/memory_audio.h"
#include "playback_analysis.h"

namespace {

namespace fs = std::filesystem;
using binary_run::Outcome;

constexpr double levels_per_s = 245.0;

// The push-to-talk records of a report, in order: true for RTS up.
struct PttRecord {
  double s = 0;
  bool rts = false;
};
std::vector<PttRecord> ptt_records(const std::string& report) {
  std::vector<PttRecord> out;
  const std::string key = "{\"machine_time_s\": ";
  for (size_t at = report.find(key, report.find("\"ptt_events\"")); at != std::string::npos;
       at = report.find(key, at + 1)) {
    PttRecord r;
    r.s = std::stod(report.substr(at + key.size()));
    r.rts = report.compare(report.find("\"rts\": ", at) + 7, 4, "true") == 0;
    out.push_back(r);
  }
  return out;
}

class RunEndings : public ::testing::Test {
 protected:
  RunEndings() : work("feldhell_run_endings"), dir(work.path) {
    binary_run::write_text(dir / "CALLSIGN.TXT", "G4TST\r\nCOM1\r\n");
  }
  Outcome run(const std::string& keys, std::vector<std::string> args) {
    binary_run::write_text(dir / "keys.txt", keys);
    std::vector<std::string> all = {"--speed", "fast", "--display", "none", "--keys", "keys.txt"};
    all.insert(all.end(), args.begin(), args.end());
    return binary_run::run(dir, "", all);
  }
  // What every end leaves: push-to-talk raised once and dropped last, and
  // the timer handed back to the BIOS by the exit routines.
  static void expect_transmitter_off(const Outcome& o, double dropped_from_s) {
    EXPECT_EQ(o.field("com1_rts"), "false");
    const std::vector<PttRecord> ptt = ptt_records(o.report);
    ASSERT_EQ(ptt.size(), 2u) << o.report;
    EXPECT_TRUE(ptt[0].rts);
    EXPECT_FALSE(ptt[1].rts) << "push-to-talk was left on";
    EXPECT_GE(ptt[1].s, dropped_from_s - 0.001);
    EXPECT_EQ(o.field("int8_vector"), "\"bios\"") << "the exit routines did not run";
    EXPECT_EQ(o.field("pit_counter0_divisor"), "65536");
  }
  // How well the program's own receiver reads the text back from the WAV,
  // from first_s on, and how well it reads the text's last character there:
  // the WAV must hold all of it. The best of four timings of the receiver's
  // groups of ten samples within a half-pixel, as a receiving station samples
  // at no particular point of the sender's half-pixels.
  struct ReadBack {
    double whole = 0, last_character = 0;
  };
  ReadBack read_back(const std::string& text, double first_s) {
    playback::Recording wav;
    std::string error;
    EXPECT_TRUE(playback::read_recording((dir / "tx.wav").string(), wav, error)) << error;
    float peak = 0;
    for (float s : wav.samples) peak = std::max(peak, std::fabs(s));
    EXPECT_GT(peak, 0) << "the card's output is silent";
    if (peak == 0) return {};
    const std::vector<int> half_pixels = hell_text::font_half_pixels(text);
    const std::vector<int> last = hell_text::font_half_pixels(text.substr(text.size() - 1));
    ReadBack best;
    for (int timing = 0; timing < 4; ++timing) {
      // As a receiving station's radio gives it: half of full scale at the
      // peak, a fraction of a half-pixel late, and silence after it for the
      // detector's delay.
      const auto lead = static_cast<size_t>(wav.rate_hz / levels_per_s * timing / 4);
      std::vector<float> link(lead + wav.samples.size() + static_cast<size_t>(wav.rate_hz / 2), 0.0f);
      for (size_t i = 0; i < wav.samples.size(); ++i) link[lead + i] = wav.samples[i] * 0.5f / peak;
      const auto count = static_cast<size_t>(static_cast<double>(link.size()) / wav.rate_hz * levels_per_s);
      const std::vector<int16_t> levels = hell_decode::receive_levels(
          std::make_unique<machine::MemoryAudioSource>(std::move(link), wav.rate_hz, "tx.wav"), count);
      const double threshold = hell_decode::tone_threshold(levels);
      const auto first = static_cast<size_t>(first_s * levels_per_s);
      const hell_decode::Agreement whole = hell_decode::agreement(half_pixels, levels, threshold, first, levels.size());
      if (whole.fraction <= best.whole) continue;
      const size_t at = whole.offset + half_pixels.size() - last.size();
      best = {whole.fraction, hell_decode::agreement(last, levels, threshold, at, at + 1).fraction};
    }
    return best;
  }
  binary_run::WorkDir work;
  fs::path dir;
};

// The tune-up holds the tone on from 1 s; F2 and a digit that names no file
// wait at "Press any key"; a recording cut short breaks at about 20 s.
TEST_F(RunEndings, EveryEndWithTheScreenOpenDropsPushToTalkAndRunsTheExitRoutines) {
  {
    // 60 s of tone as FLAC, cut to a third of its bytes.
    std::vector<float> tone(60 * 8000);
    for (size_t n = 0; n < tone.size(); ++n)
      tone[n] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 850.0 * static_cast<double>(n) / 8000.0));
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open((dir / "whole.flac").c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    sf_writef_float(f, tone.data(), static_cast<sf_count_t>(tone.size()));
    sf_close(f);
    const std::string bytes = binary_run::read_text(dir / "whole.flac");
    binary_run::write_text(dir / "cut.flac", bytes.substr(0, bytes.size() / 3));
  }
  struct Case {
    const char* what;
    const char* keys;
    std::vector<std::string> args;
    const char* ended_by;
    int status;
    double end_from_s, end_to_s;
  };
  const Case cases[] = {
      {"stop-at", "0.5 key F10\n1 key F3\n", {"--audio-in", "none", "--stop-at", "3"}, "stop-at", 0, 3.0, 3.001},
      {"end of input", "0.5 key F10\n1 key F3\n", {"--audio-in", "none"}, "end-of-input", 0, 1.0, 1.1},
      {"no key left", "0.5 key F10\n1 key F2\n1.2 key 9\n", {"--audio-in", "none"}, "no-key-input", 3, 1.2, 1.3},
      {"a broken recording", "0.5 key F10\n1 key F3\n", {"--audio-in", "cut.flac"}, "input-error", 2, 15, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--audio-out", "tx.wav"});
    const Outcome o = run(c.keys, args);
    EXPECT_EQ(o.status, c.status) << o.err;
    EXPECT_EQ(o.field("ended_by"), std::string("\"") + c.ended_by + "\"");
    EXPECT_GE(o.number("machine_time_s"), c.end_from_s);
    EXPECT_LE(o.number("machine_time_s"), c.end_to_s);
    expect_transmitter_off(o, c.end_from_s);
  }
}

// A signal while the screen is open: the run ends at the next machine event
// as the program's own termination does. The run would go on for days of
// machine time; the signal is sent once push-to-talk is up.
TEST_F(RunEndings, ASignalWithTheScreenOpenDropsPushToTalkAndRunsTheExitRoutines) {
  binary_run::write_text(dir / "keys.txt", "0.5 key F10\n1 key F3\n");
  std::string cmd = "cd " + binary_run::shell_quote(dir.string()) + " && { " +
                    binary_run::shell_quote(FELDHELL_BINARY) +
                    " --speed fast --display none --audio-in none --keys keys.txt --stop-at 900000"
                    " --report report.json >stdout.txt 2>stderr.txt </dev/null & pid=$!;"
                    " n=0; until grep -q 'RTS on' stderr.txt || [ $n -ge 3000 ]; do sleep 0.01; n=$((n+1)); done;"
                    " kill -TERM $pid; wait $pid; echo $? > status.txt; }";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  Outcome o;
  o.status = std::stoi(binary_run::read_text(dir / "status.txt"));
  o.err = binary_run::read_text(dir / "stderr.txt");
  o.report = binary_run::read_text(dir / "report.json");
  EXPECT_EQ(o.status, 143) << o.err;
  EXPECT_EQ(o.field("ended_by"), "\"signal\"");
  expect_transmitter_off(o, 0.5);
}

// The script types a line on the screen and ends there: without a stop-at
// the run ends once the whole line has gone out (typing is faster than
// sending, so it is sent from F10 on without a break), not when the last key
// comes; with one, the run goes on to the stop-at. Either way the WAV holds
// all of the line.
TEST_F(RunEndings, AScriptUsedUpWhileSendingEndsOnceTheTextIsSent) {
  const std::string text = "CQ CQ DE G4TST";
  const double sending_s = static_cast<double>(hell_text::font_half_pixels(text).size()) / levels_per_s;
  const double typed_s = 0.6, last_key_s = typed_s + 0.1 * static_cast<double>(text.size() - 1);
  struct Case {
    const char* stop_at;   // "" for none
    const char* ended_by;
    double end_from_s, end_to_s;
  };
  const Case cases[] = {
      {"", "end-of-input", typed_s + sending_s, typed_s + sending_s + 0.5},
      {"12", "stop-at", 12.0, 12.001},
  };
  ASSERT_GT(typed_s + sending_s, last_key_s + 2) << "the script must be used up well before the line is sent";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ended_by);
    std::vector<std::string> args = {"--audio-in", "none", "--audio-out", "tx.wav"};
    if (c.stop_at[0]) args.insert(args.end(), {"--stop-at", c.stop_at});
    const Outcome o = run("0.5 key F10\n" + std::to_string(typed_s) + " type " + text + "\n", args);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.field("ended_by"), std::string("\"") + c.ended_by + "\"");
    EXPECT_GE(o.number("machine_time_s"), c.end_from_s);
    EXPECT_LE(o.number("machine_time_s"), c.end_to_s);
    expect_transmitter_off(o, c.end_from_s);
    const ReadBack read = read_back(text, 0.5);
    EXPECT_GE(read.whole, 0.98) << "the line read back from the WAV";
    EXPECT_GE(read.last_character, 0.98) << "the line's last character read back from the WAV";
  }
}

// 20 letters and an Escape come while the CW identification holds the
// screen (about 7 s): the screen reads them all afterwards, none lost, and
// the Escape ends the transmission then, long before the stop-at.
TEST_F(RunEndings, AScriptsEscapeAfterABurstOfKeysUnkeys) {
  const Outcome o = run("0.5 key F10\n0.6 key F5\n1 type ABCDEFGHIJKLMNOPQRST\n3.1 key ESC\n",
                        {"--audio-in", "none", "--stop-at", "30"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.field("ended_by"), "\"stop-at\"");
  EXPECT_EQ(o.field("keys_dropped"), "0");
  const std::vector<PttRecord> ptt = ptt_records(o.report);
  ASSERT_EQ(ptt.size(), 2u) << o.report;
  EXPECT_FALSE(ptt[1].rts);
  EXPECT_GT(ptt[1].s, 3.1) << "the Escape came before the identification had ended";
  EXPECT_LT(ptt[1].s, 12.0) << "push-to-talk stayed up after the Escape";
}

// With no recording and no script, --stop-at is the end: reception runs to
// it, sampling all along.
TEST_F(RunEndings, WithNoInputAtAllAStopAtIsTheEnd) {
  const Outcome o = binary_run::run(dir, "", {"--speed", "fast", "--display", "none", "--audio-in", "none",
                                              "--stop-at", "5"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.field("ended_by"), "\"stop-at\"");
  EXPECT_NEAR(o.number("machine_time_s"), 5.0, 1e-4);
  EXPECT_NEAR(o.number("dsp_samples"), 2450 * 5.0, 2450 * 0.05);
}

}  // namespace
