// The command line: every option's accepted values and the one-line errors.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/options.h"
#include "parsed_options.h"

namespace {

using test_support::Parsed;
using test_support::parse;

// Checks the command line as data, without starting the program. Each argument list goes through
// parse, whose Parsed holds options when the line was accepted and an error text when it was
// refused. Tables pair argument lists with a predicate on the resulting options or with words the
// error must contain, and one loop per table runs them. The last test also calls
// app::parse_audio_endpoint directly, to pin the rule that sorts audio names before checking it
// through whole command lines.
TEST(Options, DefaultsConfigureTheStandardMachine) {
  const Parsed p = parse({});
  ASSERT_TRUE(p.options) << p.error;
  // sb_base is an optional, so comparing it with a plain uint16_t also fails when it is empty; the
  // default must be a card that is present, at 0x220.
  EXPECT_EQ(p.options->board.sb_base, uint16_t{0x220});
  // 560 * 1024 is 573440 bytes, below the 655360 that --memory accepts at most.
  EXPECT_EQ(p.options->board.conventional_memory_bytes, 560u * 1024u);
  EXPECT_TRUE(p.options->board.opl_present);
  EXPECT_TRUE(p.options->board.vga_driver_present);
  // An empty optional means the option was not given. That differs from a given zero: --stop-at=0
  // yields a stop time holding 0, not an empty one.
  EXPECT_FALSE(p.options->speed.has_value());
  EXPECT_FALSE(p.options->board.stop_at_cycles.has_value());
  EXPECT_EQ(p.options->board.input_jack, machine::InputJack::mic);
  EXPECT_TRUE(p.options->keys_file.empty());
  EXPECT_TRUE(p.options->report_file.empty());
  EXPECT_EQ(p.options->rx_shift_hz, 0.0);
  // 0 cannot come from the command line, since --scale takes 1 to 8 and refuses 0, so it is free
  // to mean that no scale was chosen.
  EXPECT_EQ(p.options->window_scale, 0) << "the largest scale that fits";
}

TEST(Options, AcceptedValues) {
  using machine::Pacing;
  struct Case {
    std::vector<std::string> args;
    // The rows' lambdas take auto&, which deduces const app::Options here, so a predicate can read
    // the options but not change them.
    std::function<bool(const app::Options&)> holds;
    const char* what;
  };
  // Rows cover both spellings, a value as the next argument and one joined with an equals sign,
  // and both ends of the numeric ranges, such as 0 and 655360 for --memory. The shifts are
  // compared with == because 150, -62.5 and 2500 are exact in binary floating point.
  const Case cases[] = {
      {{"--sb-base", "0x220"}, [](auto& o) { return o.board.sb_base == uint16_t{0x220}; }, "sb 220"},
      {{"--sb-base", "0x240"}, [](auto& o) { return o.board.sb_base == uint16_t{0x240}; }, "sb 240"},
      {{"--sb-base", "0x260"}, [](auto& o) { return o.board.sb_base == uint16_t{0x260}; }, "sb 260"},
      {{"--sb-base=0x280"}, [](auto& o) { return o.board.sb_base == uint16_t{0x280}; }, "sb 280 inline"},
      {{"--sb-base", "none"}, [](auto& o) { return !o.board.sb_base.has_value(); }, "no card"},
      {{"--speed", "fast"}, [](auto& o) { return o.speed == Pacing::fast; }, "fast"},
      {{"--speed", "realtime"}, [](auto& o) { return o.speed == Pacing::realtime; }, "realtime"},
      {{"--display", "none"}, [](auto& o) { return o.display == "none"; }, "display none"},
      {{"--memory", "30000"}, [](auto& o) { return o.board.conventional_memory_bytes == 30000u; }, "memory"},
      {{"--memory", "0"}, [](auto& o) { return o.board.conventional_memory_bytes == 0u; }, "memory 0"},
      {{"--memory", "655360"}, [](auto& o) { return o.board.conventional_memory_bytes == 655360u; }, "memory max"},
      {{"--keys", "k.keys"}, [](auto& o) { return o.keys_file == "k.keys"; }, "keys"},
      {{"--report", "r.json"}, [](auto& o) { return o.report_file == "r.json"; }, "report"},
      {{"--stop-at", "12.5"}, [](auto& o) { return o.board.stop_at_cycles == machine::cycles_from_seconds(12.5); }, "stop-at"},
      {{"--stop-at=0"}, [](auto& o) { return o.board.stop_at_cycles == int64_t{0}; }, "stop-at 0"},
      {{"--audio-in", "x.wav"},
       [](auto& o) { return o.audio_in.kind == app::AudioEndpoint::Kind::file && o.audio_in.name == "x.wav" && o.audio_in_given; }, "audio in"},
      {{"--opl", "none"}, [](auto& o) { return !o.board.opl_present; }, "no opl"},
      {{"--vga-driver", "missing"}, [](auto& o) { return !o.board.vga_driver_present; }, "no driver"},
      {{"--input-jack", "line"}, [](auto& o) { return o.board.input_jack == machine::InputJack::line; }, "line"},
      {{"--audio-out-rate", "8000"}, [](auto& o) { return o.audio_out_rate_hz == 8000; }, "rate"},
      {{"--help"}, [](auto& o) { return o.help; }, "help"},
      {{"--speed", "fast", "--speed", "realtime"}, [](auto& o) { return o.speed == Pacing::realtime; },
       "the last one wins"},
      {{"--rx-shift", "150"}, [](auto& o) { return o.rx_shift_hz == 150.0; }, "rx shift"},
      {{"--rx-shift=-62.5"}, [](auto& o) { return o.rx_shift_hz == -62.5; }, "rx shift down, inline"},
      {{"--rx-shift", "2500"}, [](auto& o) { return o.rx_shift_hz == 2500.0; }, "rx shift max"},
      {{"--rx-shift", "-2500"}, [](auto& o) { return o.rx_shift_hz == -2500.0; }, "rx shift min"},
      {{"--scale", "1"}, [](auto& o) { return o.window_scale == 1; }, "scale 1"},
      {{"--scale=8"}, [](auto& o) { return o.window_scale == 8; }, "scale 8"},
      {{"--audio-in", "demo"},
       [](auto& o) { return o.audio_in.kind == app::AudioEndpoint::Kind::demo && o.audio_in_given; }, "demo"},
      {{}, [](auto& o) { return o.tape_file.empty() && o.tape_width_columns == 1000; }, "no tape by default"},
      {{"--tape", "t.png"}, [](auto& o) { return o.tape_file == "t.png" && !o.tape_named_by_default; }, "tape"},
      {{"--tape-width", "200"}, [](auto& o) { return o.tape_width_columns == 200; }, "narrowest tape"},
      {{"--tape-width=100000"}, [](auto& o) { return o.tape_width_columns == 100000; }, "widest tape"},
      {{"--dir", "."}, [](auto& o) { return o.dos_directory_given && o.board.dos_directory == "."; }, "dir"},
  };
  for (const Case& c : cases) {
    const Parsed p = parse(c.args);
    // This must be an ASSERT, because the next line dereferences the options. A refused row
    // therefore ends the whole test, while a wrong value below is only recorded and the remaining
    // rows still run.
    ASSERT_TRUE(p.options) << c.what << ": " << p.error;
    EXPECT_TRUE(c.holds(*p.options)) << c.what;
  }
}

TEST(Options, BadOptionsGiveOneLineNamingTheOption) {
  struct Case {
    std::vector<std::string> args;
    const char* mentions;
  };
  // Many values lie just past a limit accepted above: 655361 for --memory, 9 for --scale, 199 and
  // 100001 for --tape-width. Others are numbers with trailing text, fractions where a whole number
  // is needed, or options with their value missing. The last row looks for the reason rather than
  // the option's name, as demo is valid for --audio-in.
  const Case cases[] = {
      {{"--sb-base", "0x2A0"}, "--sb-base"},
      {{"--sb-base", "220"}, "--sb-base"},
      {{"--sb-base"}, "--sb-base"},
      {{"--speed", "slow"}, "--speed"},
      {{"--display", "tv"}, "--display"},
      {{"--memory", "-1"}, "--memory"},
      {{"--memory", "655361"}, "--memory"},
      {{"--memory", "3e4x"}, "--memory"},
      {{"--memory", "1.5"}, "--memory"},
      {{"--stop-at", "-2"}, "--stop-at"},
      {{"--stop-at", "soon"}, "--stop-at"},
      {{"--stop-at", "inf"}, "--stop-at"},
      {{"--keys"}, "--keys"},
      {{"--audio-in", ""}, "--audio-in"},
      {{"--opl", "yes"}, "--opl"},
      {{"--input-jack", "phono"}, "--input-jack"},
      {{"--audio-out-rate", "7999"}, "--audio-out-rate"},
      {{"--frobnicate"}, "--frobnicate"},
      {{"x.wav"}, "x.wav"},
      {{"--rx-shift"}, "--rx-shift"},
      {{"--rx-shift", "2500.5"}, "--rx-shift"},
      {{"--rx-shift", "-3000"}, "--rx-shift"},
      {{"--rx-shift", "150Hz"}, "--rx-shift"},
      {{"--rx-shift", "nan"}, "--rx-shift"},
      {{"--scale", "0"}, "--scale"},
      {{"--scale", "9"}, "--scale"},
      {{"--scale", "1.5"}, "--scale"},
      {{"--scale", "two"}, "--scale"},
      {{"--tape"}, "--tape"},
      {{"--tape", ""}, "--tape"},
      {{"--tape-width", "199"}, "--tape-width"},
      {{"--tape-width", "100001"}, "--tape-width"},
      {{"--tape-width", "640.5"}, "--tape-width"},
      {{"--tape-width", "wide"}, "--tape-width"},
      {{"--audio-out", "demo"}, "input only"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    // The checks below don't print the arguments themselves, so this trace is what identifies the
    // failing row.
    SCOPED_TRACE(joined);
    const Parsed p = parse(c.args);
    EXPECT_FALSE(p.options.has_value());
    EXPECT_NE(p.error.find(c.mentions), std::string::npos) << p.error;
    // The error must hold no newline at all, not even at its end; whoever prints it has to add
    // one.
    EXPECT_EQ(p.error.find('\n'), std::string::npos) << p.error;
  }
}

TEST(Options, FilesAndDevicesAreToldApartByOneRule) {
  using Kind = app::AudioEndpoint::Kind;
  struct Case {
    const char* text;
    Kind kind;
    const char* name;
  };
  // The words none, default and demo count only when they are the whole text, and device: makes
  // the rest a device name. Everything else is a file with its text kept unchanged. So
  // device:default is a device called default, and ./none is a file that would otherwise be taken
  // for the word.
  const Case cases[] = {
      {"none", Kind::none, ""},
      {"default", Kind::default_device, ""},
      {"device:USB Audio", Kind::named_device, "USB Audio"},
      {"device:default", Kind::named_device, "default"},
      {"recording.wav", Kind::file, "recording.wav"},
      {"dir/recording", Kind::file, "dir/recording"},
      {"USB", Kind::file, "USB"},   // a bare word is a file: devices are named with device:
      {"./none", Kind::file, "./none"},
      {"demo", Kind::demo, ""},
      {"./demo", Kind::file, "./demo"},
  };
  for (const Case& c : cases) {
    const app::AudioEndpoint e = app::parse_audio_endpoint(c.text);
    EXPECT_EQ(e.kind, c.kind) << c.text;
    EXPECT_EQ(e.name, c.name) << c.text;
  }
  // The same rule seen through the full parser, on the output side: the prefix is stripped,
  // leaving Speakers as the name.
  const Parsed out = parse({"--audio-out", "device:Speakers"});
  ASSERT_TRUE(out.options) << out.error;
  EXPECT_TRUE(out.options->audio_out.is_device());
  EXPECT_EQ(out.options->audio_out.name, "Speakers");
  const Parsed bare = parse({"--audio-in", "device:"});
  EXPECT_FALSE(bare.options.has_value()) << "a device needs a name";
}

}  // namespace
