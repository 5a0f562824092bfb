// feldhell_playback_check: the two halves of the live playback check, run by
// tests/smoke/smoke_live_playback.sh, which records the default playback device in
// between.
//   play PATTERN_FILE               the keyed tone's pattern in realtime through
//                                   the default playback device; what was sent
//                                   is written to PATTERN_FILE
//   check RECORDING PATTERN_FILE    a recording of it against what was sent
//   compare RECORDING RENDERING     a recording of a realtime run of feldhell
//                                   against the WAV it writes of the same key
//                                   script in fast mode (tests/smoke/smoke_live_transmit.sh)
// Each prints one line of figures. Exit status 0 when the run or the recording
// passes, 1 with the reasons on standard error when not, 2 for bad usage.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/output_files.h"
#include "app/session.h"
#include "machine/core/clock.h"
#include "machine/core/run_ended.h"
#include "machine/devices/soundblaster/analog_output.h"
#include "machine/frontends/sdl_audio_out.h"
#include "machine/pc.h"
#include "playback_analysis.h"

namespace {

const char* const program_name = "feldhell_playback_check";

int usage() {
  std::cerr << "usage: " << program_name << " play PATTERN_FILE\n"
            << "       " << program_name << " check RECORDING PATTERN_FILE\n"
            << "       " << program_name << " compare RECORDING RENDERING\n";
  return 2;
}

int failed(const char* command, const std::vector<std::string>& reasons) {
  for (const std::string& r : reasons) std::cerr << program_name << " " << command << ": " << r << "\n";
  return 1;
}

int failed(const char* command, const std::string& reason) { return failed(command, std::vector{reason}); }

double seconds_since(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// What a realtime run must show: it ran the whole pattern, at the machine's
// pace, and the device took every frame without a gap or a drop.
constexpr double played_tolerance = 0.005;   // audio written per second of machine time
constexpr double wall_tolerance = 0.05;      // realtime pacing, plus the wait for the queue to play out

int play(const std::string& pattern_path) {
  std::string error;
  if (!app::check_output_path(pattern_path, "pattern file", error)) return failed("play", error);

  app::Options options;
  options.audio_out = app::parse_audio_endpoint("default");
  options.board.pacing = machine::Pacing::realtime;
  app::Session session(options);
  session.pc = std::make_unique<machine::Pc>(options.board);
  machine::Pc& m = *session.pc;
  const auto open_from = std::chrono::steady_clock::now();
  if (!app::connect_audio_output(session, error)) return failed("play", error);
  const double open_s = seconds_since(open_from);
  machine::AnalogOutput* output = m.card_output();
  machine::LiveAudioSink* live = session.live_output;   // behind the transmit filter
  if (!session.live_audio || !live) return failed("play", "the card's output is not connected to a playback device");

  std::vector<playback::SentHalfPixel> sent;
  const auto wall_from = std::chrono::steady_clock::now();
  const machine::Pc::RunResult result = playback::run_pattern(m, sent);
  const double wall_s = seconds_since(wall_from);
  const double machine_s = machine::seconds_from_cycles(m.core().now_cycles());
  const double played_s = static_cast<double>(output->frames_out()) / live->rate_hz();

  std::printf("live playback: device %s at %.0f Hz opened in %.3f s; %.3f s of machine time in %.3f s; %.3f s of audio written; "
              "%lld frames dropped, %lld inserted\n",
              live->describe().c_str(), live->rate_hz(), open_s, machine_s, wall_s, played_s,
              static_cast<long long>(live->frames_dropped()), static_cast<long long>(live->frames_inserted()));
  std::fflush(stdout);

  std::vector<std::string> reasons;
  auto expect = [&reasons](bool ok, const std::string& reason) {
    if (!ok) reasons.push_back(reason);
  };
  expect(result.ended_by == machine::EndReason::program,
         std::string("the run ended by ") + machine::end_reason_name(result.ended_by) +
             (result.message.empty() ? "" : ": " + result.message));
  expect(result.exit_status == 0, "the program's exit status is " + std::to_string(result.exit_status));
  expect(machine_s > playback::closing_s, "the run ended before the pattern's close");
  expect(machine_s > 0 && std::fabs(played_s / machine_s - 1.0) <= played_tolerance,
         "the audio written does not last as long as the machine time");
  expect(machine_s > 0 && std::fabs(wall_s / machine_s - 1.0) <= wall_tolerance,
         "the machine time did not pass in realtime");
  expect(live->frames_dropped() == 0, "the playback device dropped frames");
  expect(live->frames_inserted() == 0, "the playback device had frames inserted (it ran dry)");
  const std::string problem = playback::pattern_problem(sent);
  expect(problem.empty(), "what was sent is not a whole pattern: " + problem);

  if (!app::write_whole_file(pattern_path, playback::pattern_text(sent), error)) reasons.push_back(error);
  return reasons.empty() ? 0 : failed("play", reasons);
}

bool read_text_file(const std::string& path, std::string& text, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) {
    error = "cannot read " + path;
    return false;
  }
  text = std::move(s).str();
  return true;
}

int check(const std::string& recording_path, const std::string& pattern_path) {
  std::string text, error;
  std::vector<playback::SentHalfPixel> sent;
  if (!read_text_file(pattern_path, text, error)) return failed("check", error);
  if (!playback::parse_pattern(text, sent, error)) return failed("check", pattern_path + ": " + error);
  if (const std::string problem = playback::pattern_problem(sent); !problem.empty())
    return failed("check", pattern_path + " is not a whole pattern: " + problem);
  playback::Recording r;
  if (!playback::read_recording(recording_path, r, error)) return failed("check", error);

  const playback::PlaybackFigures f = playback::analyse(r, sent);
  std::printf("live recording: %.3f s at %.0f Hz; %s\n", static_cast<double>(r.samples.size()) / r.rate_hz, r.rate_hz,
              f.summary().c_str());
  std::fflush(stdout);
  const std::string why = playback::verdict(f);
  if (why.empty()) return 0;
  return failed("check", "the recording does not follow what was sent: " + why.substr(0, why.size() - 2));
}

int compare(const std::string& recording_path, const std::string& rendering_path) {
  std::string error;
  playback::Recording rendering, r;
  if (!playback::read_recording(rendering_path, rendering, error)) return failed("compare", error);
  const std::vector<playback::SentHalfPixel> sent = playback::pattern_from_rendering(rendering);
  if (sent.empty()) return failed("compare", rendering_path + " holds no keyed tone");
  if (!playback::read_recording(recording_path, r, error)) return failed("compare", error);

  const playback::PlaybackFigures f = playback::analyse(r, sent);
  std::printf("live transmit: %.3f s at %.0f Hz against %zu half-pixels (%.3f s) of the fast rendering; %s\n",
              static_cast<double>(r.samples.size()) / r.rate_hz, r.rate_hz, sent.size(),
              machine::seconds_from_cycles(sent.back().cycles - sent.front().cycles), f.summary().c_str());
  std::fflush(stdout);
  const std::string why = playback::verdict(f);
  if (why.empty()) return 0;
  return failed("compare", "the recording does not follow the fast rendering: " + why.substr(0, why.size() - 2));
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "play") return play(args[1]);
  if (args.size() == 3 && args[0] == "check") return check(args[1], args[2]);
  if (args.size() == 3 && args[0] == "compare") return compare(args[1], args[2]);
  return usage();
}
