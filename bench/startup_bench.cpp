// Start-up: the whole process from its start to its end, for `feldhell
// --version` and for a one-second decode with a snapshot, beside the floor
// of starting a process at all (/bin/true). Each iteration starts one.
#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <fcntl.h>
#include <spawn.h>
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

// A folder with a station file and a second of keyed tone at 8 kHz, made once.
const fs::path& folder() {
  static const struct Folder {
    fs::path path = fs::temp_directory_path() / ("feldhell_startup_bench_" + std::to_string(::getpid()));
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
  for (auto _ : state) {
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
      state.SkipWithError("cannot start the process");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("the process did not end with status 0");
  }
  posix_spawn_file_actions_destroy(&actions);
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
