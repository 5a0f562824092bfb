#pragma once
// The command line of feldhell: the board's configuration record and the
// front-ends to connect to it. Every default is in one place: the board's in
// machine::PcConfig, the front-ends' here.
#include <cstdint>
#include <optional>
#include <string>

#include "machine/pc.h"
#include "machine/radio/rig_address.h"
#include "machine/radio/transmit_filter.h"

namespace app {

// Where audio comes from or goes to, decided by one rule (parse_audio_endpoint).
struct AudioEndpoint {
  enum class Kind { none, default_device, named_device, file, demo };
  Kind kind = Kind::none;
  std::string name;   // the device's name, or the file's path
  bool is_device() const { return kind == Kind::default_device || kind == Kind::named_device; }
};

// "none" is nothing, "default" the default device, "device:NAME" the device
// called NAME, "demo" the built-in demo signal (an input only); anything else
// is a file.
AudioEndpoint parse_audio_endpoint(const std::string& text);

struct Options {
  machine::PcConfig board;                 // pacing is settled by resolve_pacing_and_display
  std::optional<machine::Pacing> speed;    // default: realtime with a window or a live device, else fast
  AudioEndpoint audio_in{AudioEndpoint::Kind::default_device, {}};
  bool audio_in_given = false;
  AudioEndpoint audio_out;                 // none
  int audio_out_rate_hz = 48000;
  std::string display;                     // "window", "none", or "" (a window when a display is available)
  std::string keys_file;
  std::string report_file;
  std::string snapshot_file;
  std::string com_device[2];               // --com1, --com2: a serial device for the port's RTS and DTR,
                                           // "dtr:DEVICE" (keyed on DTR) or "rig" (keyed by CAT)
  // The radio under CAT control (session_rig.cpp): where it is, what a click
  // on the waterfall tunes, and the transmit audio filter's width (0: off).
  std::optional<machine::RigAddress> rig;
  bool list_rigs = false;
  enum class Tune { shift, rig };
  Tune tune = Tune::shift;
  double tx_filter_hz = machine::TransmitFilterShape::default_width_hz;
  // Tuning and the window: the receive shift (--rx-shift, hertz, positive
  // moves signals down) and the window's scale (--scale; 0: the largest
  // that fits the desktop).
  double rx_shift_hz = 0;
  int window_scale = 0;
  bool list_devices = false;
  bool help = false;
  // What the run tells on stderr, and who the program is.
  bool version = false;
  bool verbose = false;            // the libraries' own messages too
  bool quiet = false;              // no progress line
  std::string timing_log_file;     // host times of chosen machine events (latency measurement)
  bool dos_directory_given = false;        // --dir was given
  std::string callsign;                    // --callsign, upper-cased: written into the station file at start
  // The tape (session_tape.cpp) and the demo run's defaults (session_demo.cpp).
  std::string tape_file;                   // --tape FILE.png: "" no tape
  int tape_width_columns = 1000;           // --tape-width: columns in a strip
  bool tape_named_by_default = false;      // a headless demo run's tape: its path is printed at the end
  std::string text_file;                   // --text FILE.txt: the text read from the picture
};

// Parses argv; on a bad option returns nullopt with a one-line reason in error.
std::optional<Options> parse_options(int argc, char** argv, std::string& error);
// --help's text, made from the option table (option_texts.h) by option_docs.cpp.
const char* usage_text();
// "feldhell" and the version, as --version prints it.
std::string version_text();

}  // namespace app
