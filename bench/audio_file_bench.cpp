// Reading a recording: ten minutes of 16-bit mono WAV at 8, 44.1 and 48 kHz
// through the audio file reader in the card's reads of 1024 frames (the
// samples as floats, as the card's input takes them).
#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "machine/frontends/audio_file_source.h"

namespace {

constexpr int seconds = 600;

// The recording at rate_hz, made once and removed when the benchmarks end.
const std::string& recording(int rate_hz) {
  static struct Files {
    std::map<int, std::string> by_rate;
    ~Files() {
      for (const auto& [rate, path] : by_rate) std::filesystem::remove(path);
    }
  } files;
  auto& path = files.by_rate[rate_hz];
  if (!path.empty()) return path;
  path = (std::filesystem::temp_directory_path() /
          ("feldhell_audio_file_bench_" + std::to_string(::getpid()) + "_" + std::to_string(rate_hz) + ".wav"))
             .string();
  SF_INFO info{};
  info.samplerate = rate_hz;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  std::vector<float> second(static_cast<size_t>(rate_hz));
  for (size_t i = 0; i < second.size(); ++i)
    second[i] = static_cast<float>(0.4 * std::sin(2 * 3.14159265358979 * 850 * static_cast<double>(i) / rate_hz));
  for (int s = 0; s < seconds; ++s) sf_write_float(f, second.data(), rate_hz);
  sf_close(f);
  return path;
}

// Arg: the recording's rate.
void BM_ReadRecording(benchmark::State& state) {
  const std::string& path = recording(static_cast<int>(state.range(0)));
  std::vector<float> block(1024);
  for (auto _ : state) {
    std::string error;
    auto source = machine::open_audio_file(path, error);
    if (!source) {
      state.SkipWithError(error.c_str());
      return;
    }
    size_t frames = 0;
    while (const size_t got = source->read(block.data(), block.size())) frames += got;
    benchmark::DoNotOptimize(frames);
  }
  state.counters["x_realtime"] = benchmark::Counter(seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadRecording)->Arg(8000)->Arg(44100)->Arg(48000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
