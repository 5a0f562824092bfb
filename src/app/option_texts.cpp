/*
 * Holds the wording that describes the command line, one record for each option or pair of names
 * that share a value. The rows feed three readers, the --help text, the README's table and the
 * manual page's list, and their order here is the order there. Nothing here parses or checks an
 * argument: parse_options in options.cpp compares against literals and limits of its own, and the
 * defaults in force are those of the Options record. A new option, a changed range or a changed
 * default therefore has to be entered by hand both here and there, or the documents and the
 * program disagree.
 */
#include "app/option_texts.h"

namespace app {

// The first call builds the table and later calls hand out the same one; the language runs that
// initialization once even if several threads arrive together. A reader looking for one option has
// to search the names of each row, since a row can hold two: --com2 stands second in the row of
// --com1, and -h second in the row of --help. The number of rows is thus smaller than the number
// of names that parse_options accepts.
std::span<const OptionText> option_texts() {
  // Each row fills the fields of OptionText by position, so swapping the help text and the meaning
  // still compiles, but the markup's backquotes and asterisks would then show up in --help. Long
  // texts are adjacent literals joined with nothing between them, so each piece carries the space
  // at its join: "(WAV, " and "FLAC" give "WAV, FLAC". A '|' separates alternatives in the value,
  // but inside square brackets in a meaning it separates two titles: [The demo signal and the
  // tape|Reading the text] names the README's section first and the manual page's second.
  static const std::vector<OptionText> table = {
      {{"--audio-in"}, "none|default|device:NAME|demo|FILE",
       "the radio's audio (default: the default capture device, or the built-in demo signal when none can be opened)",
       "the radio's audio: `none` (silence), the default capture device, the capture device called *NAME* (as "
       "`--list-devices` prints it), the built-in demo signal (see [The demo signal and the tape]), or a file (WAV, "
       "FLAC and the other formats of libsndfile, any rate, mono or stereo; a file called `demo` is given as "
       "`./demo`). Default: `default`, or `demo` when no capture device can be opened",
       ""},
      {{"--input-jack"}, "mic|line", "where the audio is plugged into the card (mic)",
       "where the audio is plugged into the card (default `mic`)", ""},
      {{"--audio-out"}, "none|default|device:NAME|FILE.wav", "the card's output (default: none)",
       "the card's output: nowhere (default), the default or a named playback device, or a WAV file", ""},
      {{"--audio-out-rate"}, "HZ", "sample rate of a WAV written by --audio-out (48000)",
       "sample rate of the WAV file written by `--audio-out`, 8000 to 192000 (default 48000)", ""},
      {{"--list-devices"}, "", "list the live audio devices and end",
       "list the live capture and playback devices and end", ""},
      {{"--display"}, "window|none", "the screen (default: a window when a display is available)",
       "a window (default when a display is available) or none (default otherwise)", ""},
      {{"--speed"}, "fast|realtime", "machine pacing (default: realtime with a window or live device)",
       "the machine's pacing: `fast` lets machine time run free, `realtime` follows the sound device's clock or "
       "the host's. Default: realtime when a window or a live device is in use, fast otherwise",
       ""},
      {{"--sb-base"}, "0x220|0x240|0x260|0x280|none", "the sound card's base port (0x220)",
       "the sound card's base port, or no card (default 0x220)", ""},
      {{"--opl"}, "present|none", "the FM synthesizer (present)", "the FM synthesizer (default present)", ""},
      {{"--vga-driver"}, "present|missing", "the graphics driver file (present)",
       "whether the graphics driver file is found (default present)", ""},
      {{"--memory"}, "BYTES", "conventional memory free to the program (573440)",
       "conventional memory free to the program, 0 to 655360 (default 573440)", ""},
      {{"--keys"}, "FILE", "a key script", "a key script (see [Key scripts])", ""},
      {{"--stop-at"}, "SECONDS", "end the run at that machine time",
       "end the run at that machine time, and not before: a run whose input is over goes on to it",
       "See [How a run ends]."},
      {{"--dir"}, "DIR",
       "the program's current folder: its station file and message files (default: the folder feldhell was started "
       "in)",
       "the program's current folder, where it keeps its station file `CALLSIGN.TXT` and finds its message files "
       "`*.MSG` (default: the folder feldhell was started in)",
       ""},
      {{"--callsign"}, "CALL",
       "set the station's callsign (1 to 9 letters, digits or '/') in the station file before the program starts",
       "the station's callsign, written into the station file before the program starts, as the callsign prompt "
       "takes it: 1 to 9 letters, digits or `/`, upper-cased (anything else is status 2); the port word already "
       "there is kept",
       "A station file that cannot be read is not replaced (status 2)."},
      {{"--com1", "--com2"}, "DEVICE|dtr:DEVICE|rig",
       "a serial device (/dev/ttyS0, /dev/ttyUSB0) whose RTS keys the transmitter for that port (default: RTS "
       "changes shown on stderr); dtr:DEVICE keys the device's DTR instead, rig keys the --rig radio by CAT command",
       "a real serial device (`/dev/ttyS0`, `/dev/ttyUSB0`) whose RTS line the program's push-to-talk switches for "
       "that port; with `dtr:`*DEVICE* the device's DTR line instead, with `rig` a CAT command to the radio of "
       "`--rig`. A device that cannot be opened is an error at start. RTS and DTR are down whenever the run ends, "
       "a killed one too (a small guard process drops them). Without one, each RTS change is a line on stderr",
       ""},
      {{"--rig"}, "rigctld[:HOST[:PORT]]|MODEL@DEVICE[:BAUD]",
       "a radio under CAT control through a running rigctld (127.0.0.1:4532), or the radio library's model on a "
       "serial device; its dial is shown in the window's title, the tape and the report",
       "a radio under CAT control: through a running `rigctld` (default `127.0.0.1:4532`), or the radio library's "
       "model number on a serial device (`3073@/dev/ttyUSB0:19200`). Its dial is read at the start and every 3 s, "
       "and shown in the window's title, each tape strip's heading (\"14.063500 MHz USB\") and the report. A radio "
       "that does not answer at the start is one line and status 2; one that stops answering later is one line, "
       "and the run goes on",
       "The radio library is Hamlib. Every end of a run that keyed the radio unkeys it by CAT, and a guard process "
       "unkeys it within a second if the run dies."},
      {{"--list-rigs"}, "", "list the radio models and end",
       "list the radio models the library knows (number, maker, model, state of its driver) and end", ""},
      {{"--tune"}, "shift|rig",
       "what a click on the waterfall moves: the receive shift (shift), or the radio's dial (rig, with --rig)",
       "what a click on the waterfall moves: the receive shift (`shift`, default), or the radio's dial (`rig`, "
       "with `--rig`), upper or lower sideband taken into account, so that the clicked signal comes to 850 Hz",
       ""},
      {{"--tx-filter"}, "HZ|off",
       "the transmit audio filter around the 850 Hz tone, HZ wide (100..1000; default 500); off: the card's "
       "output as it is",
       "the transmit audio filter: a band-pass *HZ* wide around the 850 Hz tone (100 to 1000, default 500) between "
       "the card's output and the sound device or WAV file, which keeps the clicks of the card's hard keying off "
       "the neighbouring channels; `off` passes the card's output as it is",
       "It delays a live device's audio by 4.5 ms at the default width."},
      {{"--clock-ppm"}, "PPM|auto",
       "trim the audio input's clock: PPM > 0 when the sender's clock ran fast (-20000 to 20000), auto to estimate "
       "it from the signal",
       "trim the card's audio input against machine time by *PPM* parts per million, -20000 to 20000, so that a "
       "picture that leans prints upright: positive when the sending station's clock ran fast (its text runs "
       "downhill from left to right), negative when it ran slow; `auto` estimates the error from the signal "
       "itself and follows it (see [The demo signal and the tape])",
       "The estimate comes from the half-pixel rate of the keying edges, within ±3000 ppm. The report then has "
       "`clock_ppm`: the trim given, or the latest estimate (`null` while there is none)."},
      {{"--rx-shift"}, "HZ",
       "move the received audio down by HZ (-2500..2500) before the card, as a radio's RIT does; a click on the "
       "waterfall sets it",
       "move the received audio down by *HZ* (-2500 to 2500, default 0) before the card, as a radio's RIT does: a "
       "signal at 1000 Hz with `--rx-shift 150` is received at 850 Hz; a negative shift moves it up. In the window "
       "a click on the waterfall sets it",
       ""},
      {{"--scale"}, "N",
       "the window at N times 640x480 and the waterfall (1..8; default: the largest that fits the desktop)",
       "open the window at *N* times its picture, 640x480 and the waterfall (1 to 8; default: the largest whole "
       "multiple that fits the desktop)",
       ""},
      {{"--report"}, "FILE", "write the machine's state as JSON at the end",
       "at the end, the machine's state as JSON (`exit_status`, `ended_by`, `machine_time_s`, "
       "`pit_counter0_divisor`, `int8_vector`, `irq0_delivered`, `bios_ticks`, `dsp_base`, `dsp_samples`, `mixer`, "
       "`keys_dropped`: key presses lost to the full 15-key buffer, `com1_rts`, `com2_rts`, `ptt_events`: one "
       "record per change of push-to-talk, `{\"machine_time_s\": 2.0012, \"port\": \"COM1\", \"rts\": true}`; "
       "`heard`: the callsigns read from the picture (see [The demo signal and the tape|Reading the text]); with "
       "`--rig`, `rig`: `{\"model\": \"rigctld\", \"address\": \"rigctld at 127.0.0.1:4532\", \"frequency_hz\": "
       "14063500, \"mode\": \"USB\"}`, the dial as last read)",
       ""},
      {{"--snapshot"}, "FILE.png", "write the screen at the end of the run", "the screen at the end of the run, as PNG",
       ""},
      {{"--tape"}, "FILE.png",
       "every column of the received picture, in strips with their times; rewritten every 10 s in realtime, one "
       "file an hour (FILE.png, FILE-2.png, ...)",
       "every column of the received picture since the start, in strips with their times (see [The demo signal "
       "and the tape])",
       ""},
      {{"--tape-width"}, "COLUMNS", "columns in a strip of the tape (1000)",
       "columns in a strip of the tape, 200 to 100000 (default 1000, 57 s)", ""},
      {{"--text"}, "FILE.txt",
       "the text read from the received picture, a line per line received (TIME<TAB>TEXT); rewritten every 10 s "
       "in realtime",
       "the text read from the received picture, a line per line of text received, as `TIME<TAB>TEXT` (see "
       "[The demo signal and the tape|Reading the text])",
       ""},
      {{"--timing-log"}, "FILE", "host times of key, audio and drawing events (for measuring latency)",
       "a measurement aid: at the end, the host's monotonic time of each block of audio taken from the source and "
       "handed to the sink, of each key handed to the keyboard and of each drawing of the window, one line an "
       "event (read by `scripts/tools/measure_latency.sh`)",
       ""},
      {{"--verbose"}, "", "also the sound and display libraries' own messages",
       "let the sound, display and decoding libraries print their own messages on stderr (the MPEG decoder writes "
       "a line for each damaged frame); without it they are kept quiet, and a device that cannot be opened is one "
       "line of feldhell's own that says why",
       ""},
      {{"--quiet"}, "", "no progress line while a recording decodes",
       "no progress line (not with `--verbose`). When a recording decodes in fast mode and stderr is a terminal, "
       "one line tells the percentage, the position of the recording's length and the speed in multiples of real "
       "time, rewritten at most ten times a second and erased at the end",
       ""},
      {{"--version"}, "", "the program's name and version", "print the name and version and end", ""},
      {{"--help", "-h"}, "", "this text", "print the options and end", ""},
  };
  // The vector converts to a span, a pointer and a length, so no row is copied. This holds only
  // because the table is static: a plain local would be destroyed on return and leave the span
  // pointing at freed rows. The views inside the rows depend on the same kind of lifetime, as they
  // point into string literals that last for the whole run; a text put together in a temporary
  // std::string would not. Both table and span are const, so one reader cannot change what the
  // next one sees.
  return table;
}

}  // namespace app
