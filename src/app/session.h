#pragma once
// One run of feldhell: the board built from the options, its front-ends
// plugged in, the program run, the report and snapshot written.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/options.h"
#include "machine/pc.h"

namespace machine {
struct ParsedKeyScript;
class AudioSource;
class RxShift;
class SdlWindow;
class ProgressLine;
class TimingLog;
class WaterfallAnalysis;
class SdlCapture;
class TapeRecorder;
class LiveAudioSink;
class RigControl;
class SerialLine;
}

namespace app {

class PrivateFolder;

struct Session {
  explicit Session(Options o);
  ~Session();
  Options options;
  // The radio under CAT control (--rig), opened before anything else starts
  // a thread; it outlives the board, whose serial port may key it.
  std::unique_ptr<machine::RigControl> rig;
  // Front-ends the session keeps for the run; declared before the board, so
  // that they outlive it.
  std::unique_ptr<machine::SdlWindow> window;
  // What the run tells on the way: the progress of a long decode, and the
  // host times of chosen events when --timing-log asks for them.
  std::optional<double> audio_in_length_s;   // the recording's length, when known
  std::unique_ptr<machine::ProgressLine> progress;
  std::shared_ptr<machine::TimingLog> timing;
  std::unique_ptr<machine::KeySource> logged_keys;
  std::unique_ptr<machine::ScreenObserver> draw_log;
  std::unique_ptr<machine::WaterfallAnalysis> waterfall;   // what the window's waterfall shows
  std::unique_ptr<machine::TapeRecorder> tape;
  std::unique_ptr<machine::SdlCapture> default_capture;   // opened while choosing the input
  std::unique_ptr<PrivateFolder> station_folder;           // the program's folder when no key can answer its prompt
  // The key script, read before the run starts so that its snapshot files are
  // checked with the other outputs; handed to the board by connect_keys.
  std::unique_ptr<machine::ParsedKeyScript> key_script;
  std::unique_ptr<machine::Pc> pc;
  machine::RxShift* rx_shift = nullptr;   // in the card's input, owned by the board
  bool live_audio = false;
  machine::LiveAudioSink* live_output = nullptr;   // the playback device, owned by the board
  bool script_failed = false;   // a key-script snapshot could not be written
  bool print_screen_failed = false;   // a Print Screen file could not be written
};

// Each returns false with a one-line reason in error when the front-end cannot be set up.
bool resolve_pacing_and_display(Options& options, std::string& error);
// After a run with a playback device: a line saying how much silence was
// inserted where the device ran dry and how much audio was dropped to keep
// its delay short (each a gap in what was sent); empty when neither happened.
std::string live_output_notice(const Session& session);
bool connect_audio_input(Session& session, std::string& error);
// Every source of the radio's audio reaches the card this way: seen by
// observe_audio_source, then through tune_audio_input (the shift, and the
// waterfall's tap when there is a window).
void plug_radio_audio(Session& session, std::unique_ptr<machine::AudioSource> source);
// The built-in demo signal, made now, as the radio's audio (session_demo.cpp).
bool connect_demo_input(Session& session, std::string& error);
// Without --audio-in: the default capture device when it opens (kept in
// `capture`), else the demo, said in one line on stderr.
bool choose_audio_input(Options& options, std::unique_ptr<machine::SdlCapture>& capture, std::string& error);
// A headless demo run: its tape by default.
void settle_demo_run(Options& options);
// The station the program will find (session_station.cpp): --callsign
// written into its station file; in a run where no key can come, a private
// folder with a station file of its own when the station step would wait for
// a callsign; what the user should know about it (no callsign, an unreadable
// station file or an unwritable folder, a --comN the station never keys)
// said on stderr. Before the board is built.
bool settle_station(Session& session, std::string& error);
// The tape (session_tape.cpp): connected to the display, and written at the end.
bool connect_tape(Session& session, std::string& error);
bool finish_tape(Session& session, std::string& error);
bool connect_audio_output(Session& session, std::string& error);
bool connect_display(Session& session, std::string& error);
// Reads the key script (--keys) into session.key_script; connect_keys then plugs it in.
bool read_key_script(Session& session, std::string& error);
bool connect_keys(Session& session, std::string& error);
bool connect_serial_lines(Session& session, std::string& error);

// The radio side of the run (session_rig.cpp). --list-rigs:
int list_rigs();
// With --rig: the radio opened (with its guard when a port keys it by CAT),
// its dial read, and its worker started; before anything starts a thread.
// False with a one-line reason when the radio does not answer.
bool open_rig(const Options& options, std::unique_ptr<machine::RigControl>& rig, std::string& error);
// The line behind a port given as --comN rig or --comN dtr:DEVICE; nullptr
// with error empty when the port is neither.
std::unique_ptr<machine::SerialLine> open_radio_ptt_line(Session& session, const std::string& device,
                                                         std::string& error);
// The card's output through the transmit filter (unless --tx-filter off).
std::unique_ptr<machine::AudioSink> filter_transmit_audio(const Session& session,
                                                          std::unique_ptr<machine::AudioSink> sink);
// The dial as a window title's part and a tape strip's note ("14.063500 MHz
// USB"); empty without a rig.
std::string dial_note(const Session& session);
// The window: the dial in its title as it is read; with --tune rig, clicks on
// the waterfall tune the radio. From connect_tuning.
void connect_rig_tuning(Session& session, const std::function<void()>& refresh_title);

// The front-ends on their way to the board, seen on the way: the recording's
// length noted, and each wrapped to log its events when a timing log is kept.
std::unique_ptr<machine::AudioSource> observe_audio_source(Session& session, std::unique_ptr<machine::AudioSource> source);
std::unique_ptr<machine::AudioSink> observe_audio_sink(Session& session, std::unique_ptr<machine::AudioSink> sink);
machine::KeySource& observe_key_source(Session& session, machine::KeySource& source);
// The timing log made, when asked for (before the front-ends are connected).
void prepare_timing_log(Session& session);
// The timing log's drawing observer; at the end, the log written.
void connect_timing_log(Session& session);
bool write_timing_log(Session& session, std::string& error);
// The progress line, when a recording decodes in fast mode on a terminal.
void connect_progress(Session& session);

// The radio's audio on its way to the card: shifted by --rx-shift (and by
// the waterfall's clicks), and tapped for the waterfall when there is a window.
std::unique_ptr<machine::AudioSource> tune_audio_input(Session& session,
                                                       std::unique_ptr<machine::AudioSource> source);
// The window's waterfall, its clicks and its title; after connect_display.
void connect_tuning(Session& session);
// The window's Print Screen key: the screen (and the tape) under time-stamped names.
void connect_print_screen(Session& session);

// Writes the screen as PNG; false with a reason in error.
bool write_snapshot(const machine::DisplayAdapter& display, const std::string& path, std::string& error);

std::string report_json(machine::Pc& pc, const machine::Pc::RunResult& result,
                        const machine::RigControl* rig = nullptr);

int list_audio_devices();

// The whole run, from argv to the exit status (2 for bad options or files).
int run_feldhell(int argc, char** argv);

}  // namespace app
