// The reader's cost beside the decode's: a minute of text in our font,
// clean and at 0 dB (the reader's busiest case: noise to weigh in every
// glyph), decoded by the whole machine in fast mode, its picture's columns
// kept; then those columns read by the reader alone. Counters: the host microseconds a
// picture column takes to decode and to read, the reading's share of the
// decode (floor: at most 0.10) and the share of a core reading takes in
// realtime, 17.5 columns a second (floor: at most 0.005).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <map>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "bitmap_fonts.h"
#include "machine/devices/soundblaster/analog_input.h"
#include "machine/devices/soundblaster/sb16.h"
#include "machine/frontends/key_script.h"
#include "machine/core/memory_audio.h"
#include "machine/imaging/tape_columns.h"
#include "machine/pc.h"
#include "machine/reader/text_reader.h"
#include "reading_corpus.h"
#include "shell/program.h"

namespace {

using Column = std::array<uint8_t, machine::reader::column_rows>;

double host_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The picture's columns as the painter puts them, colour indices kept.
struct ColumnKeeper : machine::PixelListener {
  machine::TapeColumns columns;
  void pixel_put(const machine::DisplayAdapter&, int x, int y, uint8_t colour, int64_t now) override {
    columns.take(x, y, colour, now);
  }
};

struct Decoded {
  double decode_s = 0;
  std::vector<Column> columns;
  std::vector<int64_t> cycles;
};

Decoded decode(double snr_db) {
  {
    Decoded out;
    const std::string text = reading_corpus::make_text(3, 260);   // about a minute
    std::vector<float> audio = reading_corpus::make_audio(bitmap_fonts::our_font(), text, {snr_db, 0, false, false}, 3);
    const double length_s = static_cast<double>(audio.size()) / reading_corpus::audio_rate_hz;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("feldhell_reader_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "CALLSIGN.TXT", std::ios::binary) << "Q9ZZX\r\nNONE\r\n";
    machine::PcConfig config;
    config.dos_directory = folder.string();
    machine::Pc m{config};
    machine::AnalogInput input(m.sound_card()->mixer(), machine::InputJack::mic,
                               std::make_unique<machine::MemoryAudioSource>(std::move(audio), reading_corpus::audio_rate_hz, "bench"));
    m.connect_card_input(input);
    std::string error;
    auto events = machine::parse_key_script(std::to_string(length_s - 0.1) + " key ESC\n", "keys", error);
    m.add_key_source(std::make_unique<machine::KeyScript>(*events));
    ColumnKeeper keeper;
    m.display().add_pixel_listener(keeper);
    const double start = host_seconds();
    m.run([] {
      program_load();
      return program_main();
    });
    out.decode_s = host_seconds() - start;
    for (int64_t k = keeper.columns.dropped(); k < keeper.columns.count(); ++k) {
      const machine::TapeColumn& c = keeper.columns.at(k);
      Column darkness{};
      for (size_t r = 0; r < darkness.size(); ++r) darkness[r] = static_cast<uint8_t>(15 - (c.copy_a[r] & 0x0F));
      out.columns.push_back(darkness);
      out.cycles.push_back(c.first_cycles);
    }
    std::filesystem::remove_all(folder);
    return out;
  }
}

// Arg: the SNR in 3 kHz, dB (1000: clean).
void BM_ReadingBesideTheDecode(benchmark::State& state) {
  static std::map<int64_t, Decoded> by_snr;
  if (!by_snr.count(state.range(0)))
    by_snr[state.range(0)] = decode(state.range(0) >= 1000 ? INFINITY : static_cast<double>(state.range(0)));
  const Decoded& d = by_snr[state.range(0)];
  const double start = host_seconds();
  size_t characters = 0;
  for (auto _ : state) {
    machine::reader::TextReader reader;
    for (size_t k = 0; k < d.columns.size(); ++k) reader.add_column(d.columns[k], d.cycles[k]);
    reader.finish();
    characters = 0;
    for (const auto& line : reader.lines()) characters += line.text.size();
    benchmark::DoNotOptimize(characters);
  }
  const double read_s = (host_seconds() - start) / static_cast<double>(state.iterations());
  const double columns = static_cast<double>(d.columns.size());
  state.counters["decode_us_per_column"] = 1e6 * d.decode_s / columns;
  state.counters["read_us_per_column"] = 1e6 * read_s / columns;
  state.counters["read_share_of_decode"] = read_s / d.decode_s;            // floor: 0.10
  state.counters["realtime_core_share"] = read_s / columns * 245.0 / 14;   // floor: 0.005
  state.counters["characters_read"] = static_cast<double>(characters);
}
BENCHMARK(BM_ReadingBesideTheDecode)->Arg(1000)->Arg(10)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
