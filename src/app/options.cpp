/*
 * Turns the argument list into one Options record, or into a one-line reason why it cannot. A
 * single pass splits off each option's name, fetches its value where it takes one, checks it and
 * stores it, and the first bad argument ends the parse. Rules that involve two options are checked
 * after the pass, because options may come in any order. Files and serial devices are only
 * recorded by name here, not opened.
 */
#include "app/options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "machine/radio/rx_shift.h"
#include "machine/frontends/sdl_window.h"
#include "shell/station.h"

namespace app {

namespace {
// True only when the whole text is one finite number: "12abc" stops at 'a' and is refused, as are
// "inf" and "nan". Whatever strtod reads is accepted, so "48e3" is 48000. The value is overwritten
// even when the result is false, so callers must test the result first.
bool parse_number(const std::string& text, double& value) {
  // Without this test an empty text would pass as 0: strtod converts nothing and leaves end on the
  // terminating zero.
  if (text.empty()) return false;
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it on success, so a value left by an
  // earlier call would refuse a good number. With it cleared, "1e999" is caught.
  errno = 0;
  value = std::strtod(text.c_str(), &end);
  return *end == '\0' && errno == 0 && std::isfinite(value);
}

constexpr const char* device_prefix = "device:";
}  // namespace

// The fixed words are tried first, then the prefix, and what is left is taken for a path without
// looking at the disk. A file named like a fixed word therefore needs another spelling: "./demo"
// matches none of them and becomes a file. An empty text would become a file with an empty path,
// so parse_options refuses it beforehand.
AudioEndpoint parse_audio_endpoint(const std::string& text) {
  using Kind = AudioEndpoint::Kind;
  if (text == "none") return {Kind::none, {}};
  if (text == "default") return {Kind::default_device, {}};
  if (text == "demo") return {Kind::demo, {}};
  // rfind with position 0 matches at the start of the text only. "device:Line In" gives the name
  // "Line In", and "device:default" a device that is really called default.
  if (text.rfind(device_prefix, 0) == 0) return {Kind::named_device, text.substr(std::string(device_prefix).size())};
  return {Kind::file, text};
}

// Needs argc of at least 1, since argv[0] is skipped. When an option with a value is repeated, the
// last one wins. On success error is left as it was.
std::optional<Options> parse_options(int argc, char** argv, std::string& error) {
  Options o;
  std::vector<std::string> args(argv + 1, argv + argc);
  for (size_t i = 0; i < args.size(); ++i) {
    std::string opt = args[i], value;
    bool has_inline_value = false;
    // Splits at the first '=', so "--keys=a=b" has the value "a=b". The single-dash "-h" takes no
    // part in this form.
    if (const size_t eq = opt.find('='); opt.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = opt.substr(eq + 1);
      opt = opt.substr(0, eq);
      has_inline_value = true;
    }
    // An inline value counts as given even when empty; the options that cannot use an empty one
    // refuse it themselves. Otherwise the next argument is taken whatever it looks like, which is
    // what lets "--rx-shift -150" work, and moving i on keeps it from being read as an option.
    auto need_value = [&]() -> bool {
      if (has_inline_value) return true;
      if (i + 1 >= args.size()) {
        error = "option " + opt + " needs a value";
        return false;
      }
      value = args[++i];
      return true;
    };
    // Its nullopt converts to the function's return type, so a branch can report and leave in one
    // statement. It quotes value, so it belongs after need_value.
    auto bad = [&](const std::string& why) {
      error = "bad value '" + value + "' for " + opt + ": " + why;
      return std::nullopt;
    };
    if (opt == "--help" || opt == "-h") {
      // Only a flag is set and the pass goes on, so a bad option after --help is still an error.
      // The listing options and --version work the same way.
      o.help = true;
    } else if (opt == "--list-devices") {
      o.list_devices = true;
    } else if (opt == "--audio-in") {
      if (!need_value()) return std::nullopt;
      if (value.empty() || value == device_prefix) return bad("expected none, default, device:NAME, demo or a file");
      o.audio_in = parse_audio_endpoint(value);
      // The endpoint alone cannot tell "--audio-in default" from no option at all, as both give
      // default_device.
      o.audio_in_given = true;
    } else if (opt == "--audio-out") {
      if (!need_value()) return std::nullopt;
      if (value.empty() || value == device_prefix) return bad("expected none, default, device:NAME or a WAV file");
      o.audio_out = parse_audio_endpoint(value);
      // The shared rule knows "demo" as a word, so the output has to turn it down after parsing.
      if (o.audio_out.kind == AudioEndpoint::Kind::demo)
        return bad("the demo signal is an input only (a file called demo is given as ./demo)");
    } else if (opt == "--audio-out-rate") {
      if (!need_value()) return std::nullopt;
      double hz = 0;
      // The range and the whole-number test come before the cast, so the conversion to int is
      // exact; 44100.5 is refused, not rounded.
      if (!parse_number(value, hz) || hz < 8000 || hz > 192000 || hz != std::floor(hz))
        return bad("expected a whole number of hertz from 8000 to 192000");
      o.audio_out_rate_hz = static_cast<int>(hz);
    } else if (opt == "--speed") {
      if (!need_value()) return std::nullopt;
      if (value == "fast") o.speed = machine::Pacing::fast;
      else if (value == "realtime") o.speed = machine::Pacing::realtime;
      else return bad("expected fast or realtime");
    } else if (opt == "--display") {
      if (!need_value()) return std::nullopt;
      if (value != "window" && value != "none") return bad("expected window or none");
      o.display = value;
    } else if (opt == "--sb-base") {
      if (!need_value()) return std::nullopt;
      // An empty base means no card. The ports are compared as text, so "544" is refused although
      // it equals 0x220.
      if (value == "none") o.board.sb_base.reset();
      else if (value == "0x220") o.board.sb_base = 0x220;
      else if (value == "0x240") o.board.sb_base = 0x240;
      else if (value == "0x260") o.board.sb_base = 0x260;
      else if (value == "0x280") o.board.sb_base = 0x280;
      else return bad("expected 0x220, 0x240, 0x260, 0x280 or none");
    } else if (opt == "--opl") {
      if (!need_value()) return std::nullopt;
      if (value == "present") o.board.opl_present = true;
      else if (value == "none") o.board.opl_present = false;
      else return bad("expected present or none");
    } else if (opt == "--vga-driver") {
      if (!need_value()) return std::nullopt;
      if (value == "present") o.board.vga_driver_present = true;
      else if (value == "missing") o.board.vga_driver_present = false;
      else return bad("expected present or missing");
    } else if (opt == "--input-jack") {
      if (!need_value()) return std::nullopt;
      if (value == "mic") o.board.input_jack = machine::InputJack::mic;
      else if (value == "line") o.board.input_jack = machine::InputJack::line;
      else return bad("expected mic or line");
    } else if (opt == "--memory") {
      if (!need_value()) return std::nullopt;
      double bytes = 0;
      if (!parse_number(value, bytes) || bytes < 0 || bytes > 655360 || bytes != std::floor(bytes))
        return bad("expected a whole number of bytes from 0 to 655360");
      o.board.conventional_memory_bytes = static_cast<uint32_t>(bytes);
    } else if (opt == "--keys") {
      if (!need_value()) return std::nullopt;
      if (value.empty()) return bad("expected a file name");
      o.keys_file = value;
    } else if (opt == "--stop-at") {
      if (!need_value()) return std::nullopt;
      double s = 0;
      // Fractions are allowed here, as in 2.5; the limits apply before the conversion to cycles.
      if (!parse_number(value, s) || s < 0 || s > 1e7) return bad("expected seconds from 0 to 10000000");
      o.board.stop_at_cycles = machine::cycles_from_seconds(s);
    } else if (opt == "--report") {
      if (!need_value()) return std::nullopt;
      if (value.empty()) return bad("expected a file name");
      o.report_file = value;
    } else if (opt == "--snapshot") {
      if (!need_value()) return std::nullopt;
      if (value.empty()) return bad("expected a file name");
      o.snapshot_file = value;
    } else if (opt == "--dir") {
      if (!need_value()) return std::nullopt;
      std::error_code ec;
      // The error_code overload reports a missing or unreadable path as false instead of throwing.
      if (value.empty() || !std::filesystem::is_directory(value, ec)) return bad("expected an existing folder");
      o.board.dos_directory = value;
      o.dos_directory_given = true;
    } else if (opt == "--callsign") {
      if (!need_value()) return std::nullopt;
      std::string call = value;
      // Upper-casing works on a copy and comes before the check, so the message from bad still
      // quotes the callsign as it was typed.
      upcase(call.data());
      if (!goodcall(call.c_str()))
        return bad("expected 1 to 9 letters, digits or '/'");
      o.callsign = call;
    } else if (opt == "--com1" || opt == "--com2") {
      if (!need_value()) return std::nullopt;
      if (value.empty() || value == "dtr:") return bad("expected a serial device such as /dev/ttyUSB0, dtr:DEVICE or rig");
      // Index 0 is COM1 and 1 is COM2. The word "rig" is stored like a device name and checked
      // against --rig after the pass.
      o.com_device[opt == "--com2" ? 1 : 0] = value;
    } else if (opt == "--rig") {
      if (!need_value()) return std::nullopt;
      std::string why;
      o.rig = machine::parse_rig_address(value, why);
      if (!o.rig) return bad(why);
    } else if (opt == "--list-rigs") {
      o.list_rigs = true;
    } else if (opt == "--tune") {
      if (!need_value()) return std::nullopt;
      if (value == "shift") o.tune = Options::Tune::shift;
      else if (value == "rig") o.tune = Options::Tune::rig;
      else return bad("expected shift or rig");
    } else if (opt == "--tx-filter") {
      if (!need_value()) return std::nullopt;
      using Shape = machine::TransmitFilterShape;
      double hz = 0;
      // Width 0 stands for off in the record; typed as a number, 0 is below the minimum and is
      // refused.
      if (value == "off") o.tx_filter_hz = 0;
      else if (parse_number(value, hz) && hz >= Shape::min_width_hz && hz <= Shape::max_width_hz) o.tx_filter_hz = hz;
      else return bad("expected off or hertz from 100 to 1000");
    } else if (opt == "--tape") {
      if (!need_value()) return std::nullopt;
      if (value.empty()) return bad("expected a file name");
      o.tape_file = value;
    } else if (opt == "--tape-width") {
      if (!need_value()) return std::nullopt;
      double columns = 0;
      if (!parse_number(value, columns) || columns < 200 || columns > 100000 || columns != std::floor(columns))
        return bad("expected a whole number of columns from 200 to 100000");
      o.tape_width_columns = static_cast<int>(columns);
    } else if (opt == "--text") {
      if (!need_value()) return std::nullopt;
      if (value.empty()) return bad("expected a file name");
      o.text_file = value;
    } else if (opt == "--version") {
      o.version = true;
    } else if (opt == "--verbose") {
      o.verbose = true;
    } else if (opt == "--quiet") {
      o.quiet = true;
    } else if (opt == "--timing-log") {
      if (!need_value()) return std::nullopt;
      if (value.empty()) return bad("expected a file name");
      o.timing_log_file = value;
    } else if (opt == "--clock-ppm") {
      if (!need_value()) return std::nullopt;
      using Trim = machine::InputClockTrim;
      double ppm = 0;
      // "auto" and a typed 0 differ: the first selects the automatic mode, the second a fixed trim
      // of 0. The check uses max_ppm but the message spells the limits out, so changing the
      // constant means changing the text too.
      if (value == "auto") o.board.input_clock_trim = {Trim::Mode::automatic, 0.0};
      else if (parse_number(value, ppm) && std::fabs(ppm) <= Trim::max_ppm) o.board.input_clock_trim = {Trim::Mode::fixed, ppm};
      else return bad("expected auto or parts per million from -20000 to 20000");
    } else if (opt == "--rx-shift") {
      if (!need_value()) return std::nullopt;
      double hz = 0;
      if (!parse_number(value, hz) || std::fabs(hz) > machine::RxShift::max_shift_hz)
        return bad("expected hertz from -2500 to 2500");
      o.rx_shift_hz = hz;
    } else if (opt == "--scale") {
      if (!need_value()) return std::nullopt;
      double n = 0;
      // A typed 0 is refused, although 0 in the record means the largest scale that fits; that is
      // had by leaving the option out.
      if (!parse_number(value, n) || n < 1 || n > machine::SdlWindow::max_scale || n != std::floor(n))
        return bad("expected a whole number from 1 to 8");
      o.window_scale = static_cast<int>(n);
    } else {
      // Quotes the argument as typed, with any "=value", where opt has lost it. A stray word
      // without dashes ends up here too.
      error = "unknown option '" + args[i] + "' (see feldhell --help)";
      return std::nullopt;
    }
  }
  if (o.verbose && o.quiet) {
    error = "--verbose and --quiet cannot be given together";
    return std::nullopt;
  }
  for (int port = 0; port < 2; ++port) {
    // Checked only now, so that "--com1 rig" may stand before --rig on the line. Port 0 is printed
    // as '1'.
    if (o.com_device[port] == "rig" && !o.rig) {
      error = std::string("--com") + char('1' + port) + " rig keys the radio of --rig, and no --rig was given";
      return std::nullopt;
    }
  }
  if (o.com_device[0] == "rig" && o.com_device[1] == "rig") {
    error = "--com1 rig and --com2 rig cannot both key the one radio";
    return std::nullopt;
  }
  if (o.tune == Options::Tune::rig && !o.rig) {
    error = "--tune rig tunes the radio of --rig, and no --rig was given";
    return std::nullopt;
  }
  return o;
}

}  // namespace app
