// The reader's corpus and its figures: texts keyed in our font and in other
// senders' fonts through the program's own transmitter and the demo's
// channel, at several SNRs (in 3 kHz), with the sender's clock 1000 ppm off
// (received with and without --clock-ppm auto) and with fading; each
// received by feldhell with --text and scored by its character error rate
// (edit distance over the length sent). The fonts the templates were made
// from and the fonts held out of them are reported apart (the tuning fonts'
// other sizes and styles only when asked for, as "variants"; the other
// designs the templates are made from, too, as "designs").
//
//   feldhell_reading_corpus [--dir DIR] [--fonts all|tuning|held-out|variants|designs|NAME,...]
//                           [--snr all|clean|10|0] [--jobs N] [--chars N]
//
// The audio of each case is kept in DIR (made again only when missing), so
// that a second run measures the reader alone; results.tsv in DIR has every case.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "binary_run.h"
#include "reading_corpus.h"
#include "reading_fonts.h"

namespace {

namespace fs = std::filesystem;
using reading_corpus::Conditions;

struct Case {
  std::string font;
  bool held_out = false;
  bool variant = false;
  bool design = false;   // one of the other designs the templates are made from
  Conditions conditions;
  uint64_t seed = 0;
  std::string text;
  fs::path dir;
  double cer = NAN;
  std::string read;
};

std::string snr_name(double snr) { return std::isinf(snr) ? "clean" : (snr > 0 ? "+" : "") + std::to_string(static_cast<int>(snr)) + " dB"; }

std::string clock_name(const Conditions& c) {
  if (c.clock_ppm == 0) return "0 ppm";
  return (c.clock_ppm > 0 ? "+" : "") + std::to_string(static_cast<int>(c.clock_ppm)) + (c.auto_clock ? " auto" : " ppm");
}

std::vector<std::string> split(const std::string& s) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at <= s.size()) {
    const size_t comma = s.find(',', at);
    out.push_back(s.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path dir = fs::temp_directory_path() / "feldhell-reading-corpus";
  std::string fonts_wanted = "all", snr_wanted = "all";
  int jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency() / 2));
  size_t characters = 90;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string opt = argv[i], value = argv[i + 1];
    if (opt == "--dir") dir = value;
    else if (opt == "--fonts") fonts_wanted = value;
    else if (opt == "--snr") snr_wanted = value;
    else if (opt == "--jobs") jobs = std::max(1, std::atoi(value.c_str()));
    else if (opt == "--chars") characters = static_cast<size_t>(std::max(10, std::atoi(value.c_str())));
    else {
      std::fprintf(stderr, "feldhell_reading_corpus: unknown option %s\n", opt.c_str());
      return 2;
    }
  }
  fs::create_directories(dir);

  std::vector<double> snrs;
  for (double snr : {static_cast<double>(INFINITY), 10.0, 0.0})
    if (snr_wanted == "all" || snr_wanted == (std::isinf(snr) ? "clean" : std::to_string(static_cast<int>(snr))))
      snrs.push_back(snr);
  const std::vector<Conditions> clocks = {{INFINITY, 0, false, false},    {INFINITY, 1000, false, false},
                                          {INFINITY, -1000, false, false}, {INFINITY, 1000, true, false},
                                          {INFINITY, -1000, true, false}};
  const std::vector<std::string> names = split(fonts_wanted);
  std::vector<Case> cases;
  uint64_t seed = 1;
  // The other designs come last, so that the corpus's own fonts keep their cases' numbers.
  std::vector<reading_fonts::Font> every_font = reading_fonts::fonts();
  const size_t first_design = every_font.size();
  for (const reading_fonts::Font& f : reading_fonts::other_designs()) every_font.push_back(f);
  for (size_t i = 0; i < every_font.size(); ++i) {
    const reading_fonts::Font& f = every_font[i];
    const bool design = i >= first_design;
    const bool wanted = (fonts_wanted == "all" && !f.variant && !design) || (fonts_wanted == "tuning" && !f.held_out && !design) ||
                        (fonts_wanted == "held-out" && f.held_out && !f.variant) || (fonts_wanted == "variants" && f.variant) ||
                        (fonts_wanted == "designs" && design) || std::find(names.begin(), names.end(), f.name) != names.end();
    for (double snr : {static_cast<double>(INFINITY), 10.0, 0.0})
      for (const Conditions& clock : clocks)
        for (bool fading : {false, true}) {
          Case c;
          c.font = f.name;
          c.held_out = f.held_out;
          c.variant = f.variant;
          c.design = design;
          c.conditions = clock;
          c.conditions.snr_db = snr;
          c.conditions.fading = fading;
          c.seed = seed++;   // the same case keeps its number whatever is chosen
          if (!wanted || std::find(snrs.begin(), snrs.end(), snr) == snrs.end()) continue;
          c.text = reading_corpus::make_text(c.seed, characters);
          char name[64];
          std::snprintf(name, sizeof name, "case-%04llu", static_cast<unsigned long long>(c.seed));
          c.dir = dir / name;
          cases.push_back(c);
        }
  }

  // The audio, made one case at a time (the program's globals are the process's).
  std::map<std::string, bitmap_fonts::HellFont> loaded;
  for (Case& c : cases) {
    fs::create_directories(c.dir);
    binary_run::write_text(c.dir / "CALLSIGN.TXT", "Q9SWL\r\nNONE\r\n");
    const std::string sent_file = (c.dir / "sent.txt").string();
    // Kept audio is the case's only if its text and font are (a case's number moves when fonts are added).
    const std::string font_file = (c.dir / "font.txt").string();
    if (fs::exists(c.dir / "in.wav") && binary_run::read_text(sent_file) == c.text && binary_run::read_text(font_file) == c.font) continue;
    if (!loaded.count(c.font)) {
      for (const reading_fonts::Font& f : every_font) {
        std::string error;
        if (f.name == c.font && !reading_fonts::load(f, loaded[c.font], error)) {
          std::fprintf(stderr, "feldhell_reading_corpus: %s\n", error.c_str());
          return 2;
        }
      }
    }
    std::string error;
    if (!reading_corpus::write_wav((c.dir / "in.wav").string(),
                                   reading_corpus::make_audio(loaded[c.font], c.text, c.conditions, c.seed),
                                   reading_corpus::audio_rate_hz, error)) {
      std::fprintf(stderr, "feldhell_reading_corpus: %s\n", error.c_str());
      return 2;
    }
    binary_run::write_text(sent_file, c.text);
    binary_run::write_text(font_file, c.font);
  }

  // Each received by the program, several at once.
  std::atomic<size_t> next{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < jobs; ++w)
    workers.emplace_back([&] {
      for (size_t k = next++; k < cases.size(); k = next++) {
        Case& c = cases[k];
        std::vector<std::string> args = {"--display", "none", "--speed", "fast", "--quiet", "--audio-in", "in.wav",
                                         "--text", "read.txt"};
        if (c.conditions.auto_clock) args.insert(args.end(), {"--clock-ppm", "auto"});
        const binary_run::Outcome o = binary_run::run(c.dir, "", args, false);
        c.read = reading_corpus::text_of_file(binary_run::read_text(c.dir / "read.txt"));
        c.cer = o.status == 0 ? reading_corpus::error_rate(c.read, c.text) : NAN;
      }
    });
  for (std::thread& t : workers) t.join();

  // Every case, then the figures: edits over characters sent, summed over the cases of a cell.
  FILE* tsv = std::fopen((dir / "results.tsv").string().c_str(), "w");
  if (tsv) std::fprintf(tsv, "font\theld_out\tsnr\tclock\tfading\tcer\tsent\tread\n");
  struct Sum {
    double edits = 0, sent = 0;
    int cases = 0;
    void add(const Case& c) {
      const double length = static_cast<double>(reading_corpus::normalized(c.text).size());
      edits += std::isnan(c.cer) ? length : c.cer * length;
      sent += length;
      ++cases;
    }
    std::string show() const {
      char s[32];
      std::snprintf(s, sizeof s, "%5.1f%%", sent > 0 ? 100 * edits / sent : 0.0);
      return cases ? s : "     -";
    }
  };
  std::map<std::string, Sum> cells, per_font;
  for (const Case& c : cases) {
    if (tsv)
      std::fprintf(tsv, "%s\t%d\t%s\t%s\t%d\t%.4f\t%s\t%s\n", c.font.c_str(), c.held_out ? 1 : 0,
                   snr_name(c.conditions.snr_db).c_str(), clock_name(c.conditions).c_str(), c.conditions.fading ? 1 : 0,
                   c.cer, c.text.c_str(), c.read.c_str());
    const std::string group = c.design ? "designs" : c.variant ? "variants" : c.held_out ? "held-out" : "tuning";
    const std::string snr = snr_name(c.conditions.snr_db);
    cells[group + "|" + snr + "|" + clock_name(c.conditions)].add(c);
    cells[group + "|" + snr + "|fading " + (c.conditions.fading ? "on" : "off")].add(c);
    cells[group + "|" + snr + "|all"].add(c);
    per_font[c.font + "|" + snr].add(c);
  }
  if (tsv) std::fclose(tsv);
  const std::vector<std::string> columns = {"0 ppm", "+1000 ppm", "-1000 ppm", "+1000 auto", "-1000 auto",
                                            "fading off", "fading on", "all"};
  std::printf("character error rate (edits / characters sent), %zu cases, %zu characters each\n", cases.size(), characters);
  std::printf("%-9s %-7s", "fonts", "SNR");
  for (const std::string& col : columns) std::printf(" %10s", col.c_str());
  std::printf("\n");
  for (const char* group : {"tuning", "held-out", "variants", "designs"})
    for (double snr : snrs) {
      if ((std::string(group) == "variants" || std::string(group) == "designs") && cells[std::string(group) + "|" + snr_name(snr) + "|all"].cases == 0) continue;
      std::printf("%-9s %-7s", group, snr_name(snr).c_str());
      for (const std::string& col : columns) std::printf(" %10s", cells[std::string(group) + "|" + snr_name(snr) + "|" + col].show().c_str());
      std::printf("\n");
    }
  std::printf("\nby font (floor: what a reader knowing each glyph but no context gets wrong, identical_shape_floor):\n%-15s", "font");
  for (double snr : snrs) std::printf(" %8s", snr_name(snr).c_str());
  std::printf(" %8s\n", "floor");
  for (const reading_fonts::Font& f : every_font) {
    bool any = false;
    for (double snr : snrs) any = any || per_font[f.name + "|" + snr_name(snr)].cases > 0;
    if (!any) continue;
    std::printf("%-15s", (f.name + (f.held_out ? "*" : "")).c_str());
    for (double snr : snrs) std::printf(" %8s", per_font[f.name + "|" + snr_name(snr)].show().c_str());
    std::vector<std::string> texts;
    for (const Case& c : cases)
      if (c.font == f.name) texts.push_back(c.text);
    bitmap_fonts::HellFont font;
    std::string error;
    if (reading_fonts::load(f, font, error))
      std::printf(" %7.1f%%\n", 100 * reading_corpus::identical_shape_floor(font, texts));
    else
      std::printf(" %8s\n", "-");
  }
  std::printf("(* held out of the templates)\nevery case: %s\n", (dir / "results.tsv").string().c_str());
  return 0;
}
