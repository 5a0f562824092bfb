// The radio side of the command line: --rig, --comN rig and dtr:DEVICE,
// --tune and --tx-filter as parsed, and runs of the executable with the
// radio library's dummy radio, directly and behind a rigctld of the test's
// own: the dial in the report, a radio that does not answer, and the end of
// a run that keyed the radio.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <functional>
#include <string>
#include <vector>

#include "app/options.h"
#include "parsed_options.h"
#include "binary_run.h"
#include "dummy_rigctld.h"
#include "playback_analysis.h"

namespace {

using test_support::Parsed;
using test_support::parse;

TEST(RigOptions, AcceptedValues) {
  using Tune = app::Options::Tune;
  struct Case {
    std::vector<std::string> args;
    std::function<bool(const app::Options&)> holds;
  };
  // The empty first row pins the defaults: no radio, tuning by shift, a 500 Hz filter. The others
  // cover both ways of giving a value (--rig rigctld and --rig=...), port 4532 when rigctld is
  // named without one, and off stored as 0 Hz. com_device counts from 0, so --com2 lands in
  // com_device[1].
  const Case cases[] = {
      {{}, [](auto& o) { return !o.rig && o.tune == Tune::shift && o.tx_filter_hz == 500 && !o.list_rigs; }},
      {{"--rig", "rigctld"}, [](auto& o) { return o.rig && o.rig->port == 4532; }},
      {{"--rig=3073@/dev/ttyUSB0:19200"}, [](auto& o) { return o.rig && o.rig->model == 3073 && o.rig->baud == 19200; }},
      {{"--rig", "rigctld", "--com1", "rig"}, [](auto& o) { return o.com_device[0] == "rig"; }},
      {{"--rig", "rigctld", "--com2", "rig", "--tune", "rig"},
       [](auto& o) { return o.com_device[1] == "rig" && o.tune == Tune::rig; }},
      {{"--com2", "dtr:/dev/ttyS0"}, [](auto& o) { return o.com_device[1] == "dtr:/dev/ttyS0"; }},
      {{"--tune", "shift"}, [](auto& o) { return o.tune == Tune::shift; }},
      {{"--tx-filter", "off"}, [](auto& o) { return o.tx_filter_hz == 0; }},
      {{"--tx-filter", "100"}, [](auto& o) { return o.tx_filter_hz == 100; }},
      {{"--tx-filter=1000"}, [](auto& o) { return o.tx_filter_hz == 1000; }},
      {{"--list-rigs"}, [](auto& o) { return o.list_rigs; }},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    const Parsed p = parse(c.args);
    // The check after this dereferences the options, so a row that does not parse has to end the
    // test here; the rows after it are then not tried.
    ASSERT_TRUE(p.options) << joined << ": " << p.error;
    EXPECT_TRUE(c.holds(*p.options)) << joined;
  }
}

TEST(RigOptions, BadValuesGiveOneLineNamingTheOption) {
  struct Case {
    std::vector<std::string> args;
    // A fragment the message must contain, not its whole wording, so that a message can be
    // reworded as long as it still names the option or the conflict.
    const char* mentions;
  };
  // The rows fail for different reasons: a missing value, an unknown word, a port above 65535, or
  // a combination. Naming rig as a port's device or as the tuning needs a --rig, and only one of
  // the two ports may be the radio. 99 and 1001 lie just outside the filter's range, whose ends
  // 100 and 1000 are accepted above.
  const Case cases[] = {
      {{"--rig"}, "--rig"},
      {{"--rig", "ic7300"}, "--rig"},
      {{"--rig", "rigctld:host:99999"}, "port"},
      {{"--com1", "rig"}, "no --rig"},
      {{"--com2", "rig"}, "--com2 rig"},
      {{"--rig", "rigctld", "--com1", "rig", "--com2", "rig"}, "both"},
      {{"--com1", "dtr:"}, "--com1"},
      {{"--tune", "rig"}, "no --rig"},
      {{"--tune", "dial"}, "--tune"},
      {{"--tx-filter", "99"}, "--tx-filter"},
      {{"--tx-filter", "1001"}, "--tx-filter"},
      {{"--tx-filter", "on"}, "--tx-filter"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    const Parsed p = parse(c.args);
    // Nothing is dereferenced in this loop, so EXPECT is enough and one wrong row does not hide
    // the rows after it.
    EXPECT_FALSE(p.options) << joined;
    EXPECT_NE(p.error.find(c.mentions), std::string::npos) << joined << ": " << p.error;
    EXPECT_EQ(p.error.find('\n'), std::string::npos) << p.error;
  }
}

// The "rig" object of the report, as it stands.
std::string rig_object(const binary_run::Outcome& o) {
  // The key with its colon and space is 7 characters, so at + 7 is the opening brace. The length
  // counts both braces: with at = 10 and the closing brace at 60, 60 - 10 - 6 = 44 characters, 17
  // to 60. The search stops at the first closing brace, so the object must have no object inside
  // it.
  const size_t at = o.report.find("\"rig\": ");
  return at == std::string::npos ? "" : o.report.substr(at + 7, o.report.find('}', at) - at - 6);
}

// F10 half a second in, Escape 2 s later, then Escape in reception: the
// station file's push-to-talk is COM1.
constexpr const char* keyed_run = "0.5 key F10\n+0.5 type CQ\n2.5 key ESC\n3.0 key ESC\n";

TEST(RigRuns, TheReportCarriesTheDialSetOnTheRadioBehindRigctld) {
  test_support::DummyRigctld rigctld;
  if (!rigctld.available()) GTEST_SKIP() << "rigctld is not installed (bash scripts/setup.sh)";
  // The dial is set and read back through the daemon before the program starts, so a wrong dial in
  // the report cannot come from the setup.
  ASSERT_EQ(rigctld.ask("F 14063500 M USB 2400"), "");
  ASSERT_EQ(rigctld.ask("f"), "14063500");
  binary_run::WorkDir work("feldhell_rig");
  // The station file picks COM1 for push-to-talk and --com1 rig makes the radio that port's
  // device; both are needed for F10 to key the radio.
  binary_run::write_text(work.path / "CALLSIGN.TXT", "Q9ZZX\r\nCOM1\r\n");
  binary_run::write_text(work.path / "keys.txt", keyed_run);
  const binary_run::Outcome o = binary_run::run(
      work.path, "", {"--speed", "fast", "--display", "none", "--audio-in", "none", "--keys", "keys.txt", "--rig",
                      rigctld.address(), "--com1", "rig"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(rig_object(o), "{\"model\": \"rigctld\", \"address\": \"rigctld at 127.0.0.1:" +
                               std::to_string(rigctld.port()) + "\", \"frequency_hz\": 14063500, \"mode\": \"USB\"}");
  // The program's push-to-talk as ever: the port's RTS up at F10, down at Escape.
  EXPECT_NE(o.report.find("{\"machine_time_s\": 0.5003, \"port\": \"COM1\", \"rts\": true}"), std::string::npos) << o.report;
  EXPECT_EQ(o.field("com1_rts"), "false");
  // The end unkeyed the radio.
  EXPECT_EQ(rigctld.ask("t"), "0");
  EXPECT_EQ(o.err, "") << "nothing to say about a radio that answers";
}

TEST(RigRuns, ARadioThatDoesNotAnswerAtTheStartIsOneLineAndStatus2) {
  // The test starts no daemon on this port, so the connection has nothing to answer it. The number
  // is kept because the expected message repeats it.
  const int port = test_support::DummyRigctld::free_port();
  ASSERT_NE(port, 0);
  const std::string address = "rigctld:127.0.0.1:" + std::to_string(port);
  binary_run::WorkDir work("feldhell_rig");
  const binary_run::Outcome o = binary_run::run(
      work.path, "", {"--speed", "fast", "--display", "none", "--audio-in", "none", "--stop-at", "1", "--rig", address});
  EXPECT_EQ(o.status, 2);
  // All of stderr is compared, newline included, so a second line of complaint would fail the test
  // as well.
  EXPECT_EQ(o.err, "feldhell: the radio (rigctld at 127.0.0.1:" + std::to_string(port) + ") does not answer: IO error\n");
  EXPECT_EQ(o.report, "") << "nothing was run";
}

TEST(RigRuns, TheLibrarysDummyRadioIsOpenedOnADeviceAndListed) {
  binary_run::WorkDir work("feldhell_rig");
  binary_run::write_text(work.path / "CALLSIGN.TXT", "Q9ZZX\r\nCOM1\r\n");
  binary_run::write_text(work.path / "keys.txt", keyed_run);
  const binary_run::Outcome o = binary_run::run(
      work.path, "", {"--speed", "fast", "--display", "none", "--audio-in", "none", "--keys", "keys.txt", "--rig",
                      "1@/dev/null", "--com1", "rig"});
  ASSERT_EQ(o.status, 0) << o.err;
  // The test never sets a dial here: 145 MHz FM is what the dummy radio starts with, so the values
  // show that the report was read from the radio.
  EXPECT_EQ(rig_object(o),
            "{\"model\": \"Hamlib Dummy\", \"address\": \"model 1 on /dev/null\", \"frequency_hz\": 145000000, \"mode\": \"FM\"}");
  const binary_run::Outcome list = binary_run::run(work.path, "", {"--list-rigs"}, false);
  EXPECT_EQ(list.status, 0);
  // The spaces are part of the check: they pin the number's right alignment and the width of the
  // maker's column. On failure only the first 300 characters are printed, as the list is long.
  EXPECT_NE(list.out.find("     1  Hamlib               Dummy"), std::string::npos) << list.out.substr(0, 300);
  EXPECT_NE(list.out.find("     2  Hamlib               NET rigctl"), std::string::npos);
}

// The card's output of a keyed run to a WAV, with the filter as given.
playback::Recording keyed_wav(const binary_run::WorkDir& work, const std::string& filter) {
  // With NONE in the station file and no --rig, no radio takes part; only the sound is of
  // interest. Script and station file are the same at every call, so two recordings can differ
  // only through the filter.
  binary_run::write_text(work.path / "CALLSIGN.TXT", "Q9ZZX\r\nNONE\r\n");
  binary_run::write_text(work.path / "keys.txt", "0.5 key F10\n+0.5 type CQ CQ DE Q9ZZX\n8 key ESC\n8.5 key ESC\n");
  std::vector<std::string> args = {"--speed", "fast", "--display", "none", "--audio-in", "none", "--keys", "keys.txt",
                                   "--audio-out", "tx.wav"};
  // An empty filter leaves the option out altogether, which is how the caller gets the program's
  // own default.
  if (!filter.empty()) args.insert(args.end(), {"--tx-filter", filter});
  const binary_run::Outcome o = binary_run::run(work.path, "", args);
  // The function returns a value, and googletest's ASSERT macros work only in functions returning
  // void, hence EXPECT here and below.
  EXPECT_EQ(o.status, 0) << o.err;
  playback::Recording r;
  std::string error;
  EXPECT_TRUE(playback::read_recording((work.path / "tx.wav").string(), r, error)) << error;
  return r;
}

TEST(RigRuns, TheTransmitFilterIsOnByDefaultAndOffGivesTheCardsOutput) {
  binary_run::WorkDir work("feldhell_tx_filter");
  // The three runs share one folder and write the same tx.wav, so each recording is read into
  // memory before the next run replaces it.
  const playback::Recording off = keyed_wav(work, "off");
  const playback::Recording by_default = keyed_wav(work, "");
  const playback::Recording at_500 = keyed_wav(work, "500");
  // Without this, three empty recordings would pass both comparisons that follow.
  ASSERT_FALSE(off.samples.empty());
  EXPECT_EQ(by_default.samples.size(), off.samples.size()) << "the file keeps the card's length";
  EXPECT_EQ(by_default.samples, at_500.samples) << "500 Hz is the default";
  // The keying's clicks between 900 and 1550 Hz above the tone: there
  // unfiltered, gone filtered. (Above that the WAV's 16-bit rounding of the
  // quiet tone makes harmonics of its own, from 2535 Hz on.)
  auto level_db = [](const playback::Recording& r, double hz) {
    // From 1.0 to 7.5 s lies inside the transmission, which F10 starts at 0.5 s and Escape ends at
    // 8 s, so neither its start nor its end is measured.
    const size_t from = static_cast<size_t>(1.0 * r.rate_hz), to = static_cast<size_t>(7.5 * r.rate_hz);
    std::complex<double> sum = 0;
    for (size_t n = from; n < to; ++n) {
      // The Hann window fades the stretch to zero at both ends. Cut off sharply, the strong tone
      // would leak into the frequencies where the much weaker clicks are looked for.
      const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * (n - from) / (to - from));
      // One term of a Fourier sum at the single frequency hz: what is in step with it adds up, the
      // rest largely cancels.
      sum += hann * r.samples[n] * std::polar(1.0, -2 * std::numbers::pi * hz * n / r.rate_hz);
    }
    // The small addend keeps the logarithm finite for a silent recording, which gives -600 dB
    // instead of minus infinity.
    return 20 * std::log10(std::abs(sum) + 1e-30);
  };
  // The result is the strongest click relative to the tone, so the recording's volume and the
  // length of the sum cancel out.
  auto clicks_db = [&](const playback::Recording& r) {
    double tone = -300, clicks = -300;
    for (double hz = 835; hz <= 855; hz += 1) tone = std::max(tone, level_db(r, hz));
    // The band is 850 + 900 = 1750 Hz to 850 + 1550 = 2400 Hz, which stays below the rounding's
    // harmonics.
    for (double hz = 1750; hz <= 2400; hz += 5) clicks = std::max(clicks, level_db(r, hz));
    return clicks - tone;
  };
  // Both bounds are needed: the first shows that there are clicks to remove, the second that the
  // filter removes them. Together they demand a difference of more than 20 dB.
  EXPECT_GT(clicks_db(off), -50);
  EXPECT_LT(clicks_db(by_default), -70);
}

}  // namespace
