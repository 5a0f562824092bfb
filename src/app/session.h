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
class TextReading;

// What the radio's audio passes on its way to the card that the window works
// with: the receive shift its clicks set, and the waterfall's analysis.
struct RadioInput {
  machine::RxShift* shift = nullptr;             // owned by the board, in the card's input
  machine::WaterfallAnalysis* waterfall = nullptr;   // owned by the session
};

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
  std::unique_ptr<TextReading> text_reading;   // the text read from the picture (session_text.cpp)
  std::unique_ptr<machine::SdlCapture> default_capture;   // opened while choosing the input
  std::unique_ptr<PrivateFolder> station_folder;           // the program's folder when no key can answer its prompt
  // The key script, read before the run starts so that its snapshot files are
  // checked with the other outputs; handed to the board by connect_keys.
  std::unique_ptr<machine::ParsedKeyScript> key_script;
  std::unique_ptr<machine::Pc> pc;
  bool live_audio = false;
  machine::LiveAudioSink* live_output = nullptr;   // the playback device, owned by the board
  bool script_failed = false;   // a key-script snapshot could not be written
  bool print_screen_failed = false;   // a Print Screen file could not be written
};

// The run's steps, in the order run_feldhell takes them (run.cpp). Each
// returns false with a one-line reason in error when it cannot be done.

// ---- the plan (run_plan.cpp): the options resolved once, before anything opens ----
// The display, the pacing, the radio's audio (the default capture device when
// it opens, kept in `capture`, else the demo, said on stderr) and what a
// headless demo run keeps (its tape by default).
bool resolve_run_options(Options& options, std::unique_ptr<machine::SdlCapture>& capture, std::string& error);

// ---- the station (session_station.cpp) ----
// The callsign given written into the station file; with no key to answer the
// prompt, a private folder with a station file of its own.
bool settle_station(Session& session, std::string& error);

// ---- keys (session_keys.cpp) ----
bool read_key_script(Session& session, std::string& error);   // before the files are checked
bool connect_keys(Session& session, std::string& error);
machine::KeySource& observe_key_source(Session& session, machine::KeySource& source);

// ---- the radio side (session_rig.cpp): CAT control, push-to-talk lines, the transmit filter ----
int list_rigs();
// The radio of --rig, opened and its dial read; before anything else starts a thread.
bool open_rig(const Options& options, std::unique_ptr<machine::RigControl>& rig, std::string& error);
bool connect_serial_lines(Session& session, std::string& error);
std::unique_ptr<machine::AudioSink> filter_transmit_audio(const Session& session,
                                                          std::unique_ptr<machine::AudioSink> sink);
// The dial as a strip heading or title shows it ("14.063500 MHz USB"); empty without a radio.
std::string dial_note(const Session& session);
// The window's title following the dial, and with --tune rig a click on the waterfall moving it.
void connect_rig_tuning(Session& session, const std::function<void()>& refresh_title);

// ---- the radio's audio (session_radio_input.cpp) ----
// The input of --audio-in plugged into the card, on its way shifted by
// --rx-shift (and the waterfall's clicks) and tapped for the waterfall when
// there is a window; what it made for the window is returned in `input`.
bool connect_audio_input(Session& session, RadioInput& input, std::string& error);
// The progress line, when a recording decodes in fast mode on a terminal.
void connect_progress(Session& session);
int list_audio_devices();

// ---- the window (session_window.cpp): after the radio's audio, whose shift and waterfall it shows ----
bool connect_display(Session& session, const RadioInput& input, std::string& error);

// ---- the text read from the picture (session_text.cpp): read when a window,
// --text or a report wants it; at the end its file written and the report's "heard" ----
void connect_text_reading(Session& session);
bool finish_text_reading(Session& session, std::string& error);
std::string heard_json(const Session& session);

// ---- the outputs (session_outputs.cpp) ----
bool connect_tape(Session& session, std::string& error);
// The timing log made, when asked for (before the front-ends are connected),
// and its drawing observer once the window is there.
void prepare_timing_log(Session& session);
void connect_timing_log(Session& session);
std::unique_ptr<machine::AudioSink> observe_audio_sink(Session& session, std::unique_ptr<machine::AudioSink> sink);
// Last: everything that can fail at start has been opened by then.
bool connect_audio_output(Session& session, std::string& error);
// After the run: every output finished and written, each failure said; the
// exit status, raised to 2 from 0 when an output failed.
int finish_outputs(Session& session, const machine::Pc::RunResult& result);
// After a run with a playback device: a line saying how much silence was
// inserted where the device ran dry and how much audio was dropped to keep
// its delay short (each a gap in what was sent); empty when neither happened.
std::string live_output_notice(const Session& session);
bool write_snapshot(const machine::DisplayAdapter& display, const std::string& path, std::string& error);
// heard: the report's "heard" array (heard_json).
std::string report_json(machine::Pc& pc, const machine::Pc::RunResult& result,
                        const machine::RigControl* rig = nullptr, const std::string& heard = "[]");

// The whole run, from argv to the exit status (2 for bad options or files).
int run_feldhell(int argc, char** argv);

}  // namespace app
