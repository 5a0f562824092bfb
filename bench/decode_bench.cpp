// Decoding speed: a 10-minute keyed 850 Hz recording through the whole machine
// (card, timer interrupt, sample ring, detector, painter) to a snapshot, against
// the bare detector arithmetic alone, measured in the same run.
#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "machine/pc.h"
#include "machine/devices/soundblaster/analog_input.h"
#include "machine/devices/soundblaster/sb16.h"
#include "machine/frontends/audio_file_source.h"
#include "machine/frontends/key_script.h"
#include "machine/frontends/png_snapshot.h"
#include "common/settings.h"
#include "receiver/detector.h"
#include "shell/program.h"

namespace {

constexpr double recording_s = 600.0;
constexpr double pi = 3.14159265358979323846;
constexpr long samples_per_recording = static_cast<long>(recording_s * 2450);

// Host seconds the bare loop takes for one recording, for the ratio of the whole decode.
double bare_seconds_per_recording = 0;

double host_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Removes the recordings when the benchmark binary ends.
struct RecordingFiles {
  std::map<int, std::filesystem::path> by_rate;
  ~RecordingFiles() {
    for (const auto& [rate, path] : by_rate) std::filesystem::remove(path);
  }
};

// The program's folder for the runs: a station file, so that start-up asks nothing.
const std::string& station_folder() {
  static const struct Folder {
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("feldhell_decode_bench_" + std::to_string(::getpid()));
    Folder() {
      std::filesystem::create_directories(path);
      std::ofstream(path / "CALLSIGN.TXT", std::ios::binary) << "Q9ZZX\r\nNONE\r\n";
    }
    ~Folder() { std::filesystem::remove_all(path); }
  } folder;
  static const std::string name = folder.path.string();
  return name;
}

// A 10-minute recording at rate_hz, made once.
const std::filesystem::path& recording(int rate_hz) {
  static RecordingFiles files;
  auto found = files.by_rate.find(rate_hz);
  if (found != files.by_rate.end()) return found->second;
  const std::filesystem::path p = std::filesystem::temp_directory_path() /
                                  ("feldhell_decode_bench_" + std::to_string(::getpid()) + "_" +
                                   std::to_string(rate_hz) + ".wav");
  SF_INFO info{};
  info.samplerate = rate_hz;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(p.c_str(), SFM_WRITE, &info);
  // Keyed in a fixed pseudo-random pattern of half-pixels (245 a second).
  std::vector<float> block(static_cast<size_t>(rate_hz));
  uint32_t lfsr = 0xACE1u;
  bool on = false;
  double next_half_pixel_s = 0;
  for (long second = 0; second < static_cast<long>(recording_s); second++) {
    for (int n = 0; n < rate_hz; n++) {
      const double t = second + static_cast<double>(n) / rate_hz;
      if (t >= next_half_pixel_s) {
        lfsr = (lfsr >> 1) ^ (-(lfsr & 1u) & 0xB400u);
        on = lfsr & 1u;
        next_half_pixel_s += 10.0 / 2450.0;
      }
      block[static_cast<size_t>(n)] = on ? static_cast<float>(0.4 * std::sin(2 * pi * 850 * t)) : 0.0f;
    }
    sf_write_float(f, block.data(), rate_hz);
  }
  sf_close(f);
  return files.by_rate[rate_hz] = p;
}

// Host seconds per recording since start_s, and the speed counters: real-time
// multiple, and (when the plain loop has run) the speed against it.
double report_speed(benchmark::State& state, double start_s) {
  const double seconds = (host_seconds() - start_s) / static_cast<double>(state.iterations());
  state.counters["x_realtime"] =
      benchmark::Counter(recording_s * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  if (bare_seconds_per_recording > 0) state.counters["speed_vs_bare"] = bare_seconds_per_recording / seconds;
  return seconds;
}

// The detector's arithmetic alone: 100 multiply-adds per sample in their order,
// each partial sum rounded to single precision, and the delay-line shift.
// With one_at_a_time, each sample waits for the previous sample's output, as
// in the machine, where the next sample exists only after the program has
// finished with this one (an interrupt and its port accesses stand between).
// The plain loop lets the processor overlap one sample's chain of 100
// dependent sums with the next one's; the other cannot.
template <bool one_at_a_time>
float detector_pass() {
  float line[100] = {};
  float sum = 0, t = 0;
  for (long n = 0; n < samples_per_recording; n++) {
    int x = static_cast<int>((n * 37) & 0xFF) - 128;
    if constexpr (one_at_a_time) x += static_cast<int>(t) & 1;
    line[0] = static_cast<float>(x);
    t = 0;
    for (int k = 0; k < 100; k++) t = static_cast<float>(static_cast<double>(t) + static_cast<double>(line[k]) * h2[k]);
    sum += t;
    std::memmove(&line[1], &line[0], 396);
  }
  return sum;
}

template <bool one_at_a_time>
void detector_loop(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(detector_pass<one_at_a_time>());
}

void BM_BareDetectorLoop(benchmark::State& state) {
  const double start_s = host_seconds();
  detector_loop<false>(state);
  bare_seconds_per_recording = 0;   // no ratio against itself
  bare_seconds_per_recording = report_speed(state, start_s);
}
BENCHMARK(BM_BareDetectorLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_BareDetectorLoopOneSampleAtATime(benchmark::State& state) {
  const double start_s = host_seconds();
  detector_loop<true>(state);
  report_speed(state, start_s);
}
BENCHMARK(BM_BareDetectorLoopOneSampleAtATime)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The program's own detector and shift steps, without the machine around them.
void BM_ProgramDetectorSteps(benchmark::State& state) {
  const double start_s = host_seconds();
  for (auto _ : state) {
    detector_load();
    choosedenom();
    long levels = 0;
    for (long n = 0; n < samples_per_recording; n++) {
      int16_t level = 0;
      levels += detect(static_cast<int16_t>((n * 37) & 0xFF), &level);
      shiftline();
    }
    benchmark::DoNotOptimize(levels);
  }
  report_speed(state, start_s);
}
BENCHMARK(BM_ProgramDetectorSteps)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The whole decode of the recording at rate_hz, with a snapshot near its end;
// false when the program did not end with status 0.
bool decode_once(int rate_hz) {
  const std::filesystem::path wav = recording(rate_hz);
  const std::filesystem::path png = wav.string() + ".png";
  machine::PcConfig config;
  config.dos_directory = station_folder();
  machine::Pc m{config};
  std::string error;
  machine::AnalogInput input(m.sound_card()->mixer(), machine::InputJack::mic,
                             machine::open_audio_file(wav.string(), error));
  m.connect_card_input(input);
  auto events = machine::parse_key_script(std::to_string(recording_s - 0.2) + " snapshot end\n" +
                                              std::to_string(recording_s - 0.1) + " key ESC\n",
                                          "keys", error);
  auto keys = std::make_unique<machine::KeyScript>(*events);
  keys->set_snapshot_handler([&](const std::string&) { machine::write_png_snapshot(m.display(), png.string(), error); });
  m.add_key_source(std::move(keys));
  const machine::Pc::RunResult result = m.run([] {
    program_load();
    return program_main();
  });
  std::filesystem::remove(png);
  return result.exit_status == 0;
}

// Arg: the recording's sample rate.
void BM_WholeMachineDecode(benchmark::State& state) {
  const int rate_hz = static_cast<int>(state.range(0));
  recording(rate_hz);
  const double start_s = host_seconds();
  for (auto _ : state)
    if (!decode_once(rate_hz)) state.SkipWithError("the program did not end with status 0");
  // speed_vs_bare: the whole decode's speed as a fraction of the bare loop's.
  report_speed(state, start_s);
}
BENCHMARK(BM_WholeMachineDecode)->Arg(8000)->Arg(44100)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// The decoding's two targets, measured side by side in each iteration so
// that a busy host slows all the runs alike: the serial floor (the detector
// loop one sample at a time), the 8 kHz decode and the decode at the
// argument's rate, in turns of which goes first. Counters: the medians over
// the iterations of floor_ms, decode_8k_ms and decode_ms (a recording each);
// vs_serial_floor, the 8 kHz decode's speed over the floor's in the same
// iteration (target 0.90 or more), and vs_8k, the decode's speed at the
// rate over the 8 kHz one's (target 0.95 or more): their medians, and their
// lowest and highest values (_lo, _hi) for the spread.
void BM_DecodeBesideItsFloor(benchmark::State& state) {
  const int rate_hz = static_cast<int>(state.range(0));
  recording(8000);
  recording(rate_hz);
  std::vector<double> floor_s, decode_8k_s, decode_s, vs_floor, vs_8k;
  int turn = 0;
  for (auto _ : state) {
    double took[3] = {};
    for (int k = 0; k < 3; ++k) {
      const int which = (turn + k) % 3;
      const double start = host_seconds();
      if (which == 0)
        benchmark::DoNotOptimize(detector_pass<true>());
      else if (!decode_once(which == 1 ? 8000 : rate_hz))
        state.SkipWithError("the program did not end with status 0");
      took[which] = host_seconds() - start;
    }
    ++turn;
    floor_s.push_back(took[0]);
    decode_8k_s.push_back(took[1]);
    decode_s.push_back(took[2]);
    vs_floor.push_back(took[0] / took[1]);
    vs_8k.push_back(took[1] / took[2]);
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  };
  state.counters["floor_ms"] = 1000 * median(floor_s);
  state.counters["decode_8k_ms"] = 1000 * median(decode_8k_s);
  state.counters["decode_ms"] = 1000 * median(decode_s);
  state.counters["vs_serial_floor"] = median(vs_floor);
  state.counters["vs_serial_floor_lo"] = *std::min_element(vs_floor.begin(), vs_floor.end());
  state.counters["vs_serial_floor_hi"] = *std::max_element(vs_floor.begin(), vs_floor.end());
  state.counters["vs_8k"] = median(vs_8k);
  state.counters["vs_8k_lo"] = *std::min_element(vs_8k.begin(), vs_8k.end());
  state.counters["vs_8k_hi"] = *std::max_element(vs_8k.begin(), vs_8k.end());
}
BENCHMARK(BM_DecodeBesideItsFloor)
    ->Arg(8000)
    ->Arg(44100)
    ->Arg(48000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(7);

// The same decode with the input's clock trimmed. Arg 0: the recording's
// sample rate; arg 1: 1 a fixed trim of 300 ppm, 2 the automatic trim.
void BM_WholeMachineDecodeTrimmed(benchmark::State& state) {
  const std::filesystem::path wav = recording(static_cast<int>(state.range(0)));
  machine::PcConfig config;
  config.dos_directory = station_folder();
  config.input_clock_trim = state.range(1) == 1 ? machine::InputClockTrim{machine::InputClockTrim::Mode::fixed, 300.0}
                                                : machine::InputClockTrim{machine::InputClockTrim::Mode::automatic, 0.0};
  const double start_s = host_seconds();
  for (auto _ : state) {
    machine::Pc m{config};
    std::string error;
    machine::AnalogInput input(m.sound_card()->mixer(), machine::InputJack::mic,
                               machine::open_audio_file(wav.string(), error), config.input_clock_trim);
    m.connect_card_input(input);
    auto events = machine::parse_key_script(std::to_string(recording_s - 0.1) + " key ESC\n", "keys", error);
    m.add_key_source(std::make_unique<machine::KeyScript>(*events));
    const machine::Pc::RunResult result = m.run([] {
      program_load();
      return program_main();
    });
    if (result.exit_status != 0) state.SkipWithError("the program did not end with status 0");
  }
  report_speed(state, start_s);
}
BENCHMARK(BM_WholeMachineDecodeTrimmed)
    ->Args({8000, 1})
    ->Args({8000, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);

}  // namespace

