// Start-up: the whole process from its start to its end, for `feldhell
// --version` and for a one-second decode with a snapshot, beside the floor
// of starting a process at all (/bin/true). Each iteration starts one. Beside
// the time from start to end, child_cpu_ms is the process's own processor
// time (user and system), which a busy machine inflates far less.
#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// In memory where there is a memory file system: the snapshot is synced to
// its disk, which on a disk costs more than the whole run.
fs::path memory_folder() {
  std::error_code ec;
  return fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
}

// A folder with a station file and a second of keyed tone at 8 kHz, made once.
const fs::path& folder() {
  static const struct Folder {
    fs::path path = memory_folder() / ("feldhell_startup_bench_" + std::to_string(::getpid()));
    Folder() {
      fs::create_directories(path);
      std::ofstream(path / "CALLSIGN.TXT", std::ios::binary) << "Q9ZZX\r\nNONE\r\n";
      SF_INFO info{};
      info.samplerate = 8000;
      info.channels = 1;
      info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
      SNDFILE* f = sf_open((path / "second.wav").c_str(), SFM_WRITE, &info);
      std::vector<float> tone(8000);
      for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = (i / 33) % 2 ? static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * 850.0 * static_cast<double>(i) / 8000)) : 0.0f;
      sf_write_float(f, tone.data(), static_cast<sf_count_t>(tone.size()));
      sf_close(f);
    }
    ~Folder() { fs::remove_all(path); }
  } f;
  return f.path;
}

void run(benchmark::State& state, std::vector<std::string> args) {
  const std::string dir = folder().string();
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  double cpu_ms = 0.0;
  for (auto _ : state) {
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
      state.SkipWithError("cannot start the process");
      break;
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("the process did not end with status 0");
    for (const timeval& t : {usage.ru_utime, usage.ru_stime})
      cpu_ms += static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) * 1e-3;
  }
  posix_spawn_file_actions_destroy(&actions);
  state.counters["child_cpu_ms"] = benchmark::Counter(cpu_ms, benchmark::Counter::kAvgIterations);
}

void BM_StartAProcess(benchmark::State& state) { run(state, {"/bin/true"}); }
BENCHMARK(BM_StartAProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StartUpVersion(benchmark::State& state) { run(state, {FELDHELL_BINARY, "--version"}); }
BENCHMARK(BM_StartUpVersion)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StartUpSecondDecodeWithSnapshot(benchmark::State& state) {
  run(state, {FELDHELL_BINARY, "--display", "none", "--speed", "fast", "--audio-in", "second.wav", "--snapshot",
              "second.png"});
}
BENCHMARK(BM_StartUpSecondDecodeWithSnapshot)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
