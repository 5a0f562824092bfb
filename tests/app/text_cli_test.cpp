// --text and the report's "heard" through the executable: the demo's
// exchange read back from its picture, a noisy and leaning recording read
// within bounds, each line as TIME<TAB>TEXT at the time of its first glyph,
// the callsigns with their first and last times; and the text file checked
// and written as every other output.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "app/demo_signal.h"
#include "binary_run.h"
#include "bitmap_fonts.h"
#include "hell_recording.h"
#include "reading_corpus.h"

namespace {

namespace fs = std::filesystem;

// Splits at each newline. A newline at the very end adds no empty entry, so "a\nb\n" gives two
// lines and an empty text gives none, while an empty line in the middle is kept.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    // Without a further newline, end is npos and the length far exceeds what is left; substr cuts
    // it to the rest of the text, so an unfinished last line is still returned.
    lines.push_back(text.substr(at, end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return lines;
}

// "00:00:23.6": hours, minutes, seconds and tenths.
bool machine_time_label(const std::string& s) {
  // The length is tested first, which keeps every index below within the string. Only the shape is
  // checked, not that minutes or seconds stay under 60.
  if (s.size() != 10 || s[2] != ':' || s[5] != ':' || s[8] != '.') return false;
  for (size_t k : {0, 1, 3, 4, 6, 7, 9})
    if (s[k] < '0' || s[k] > '9') return false;
  return true;
}

// Needs a label of the shape above, since the fields are cut out by position: "00:01:23.6" gives 0
// * 3600 + 1 * 60 + 23.6 = 83.6.
double seconds_of(const std::string& label) {
  return std::stoi(label.substr(0, 2)) * 3600 + std::stoi(label.substr(3, 2)) * 60 + std::stod(label.substr(6));
}

TEST(TextCli, TheDemosExchangeIsReadBackLineByLineWithItsCallsigns) {
  binary_run::WorkDir work("feldhell_text_demo");
  const binary_run::Outcome o =
      binary_run::run(work.path, "", {"--display", "none", "--audio-in", "demo", "--text", "read.txt", "--dir", "."});
  ASSERT_EQ(o.status, 0) << o.err;
  const std::vector<std::string> lines = lines_of(binary_run::read_text(work.path / "read.txt"));
  const std::vector<std::string>& overs = app::demo_exchange();
  // Fatal on a mismatch, because the loop indexes both lists with the same k and the check after
  // it reads lines[0].
  ASSERT_EQ(lines.size(), overs.size()) << binary_run::read_text(work.path / "read.txt");
  std::string read, sent;
  // Below any time a label can hold, so a first line at 00:00:00.0 would pass the strict
  // comparison too.
  double previous_s = -1;
  for (size_t k = 0; k < lines.size(); ++k) {
    const size_t tab = lines[k].find('\t');
    ASSERT_NE(tab, std::string::npos) << lines[k];
    const std::string time = lines[k].substr(0, tab);
    EXPECT_TRUE(machine_time_label(time)) << time;
    EXPECT_GT(seconds_of(time), previous_s) << "lines in the order received";
    previous_s = seconds_of(time);
    // Both sides are joined with the same space after each line, so the error rate is taken over
    // the whole exchange and a slip in a short line does not count for more than one in a long
    // line.
    read += lines[k].substr(tab + 1) + " ";
    sent += overs[k] + " ";
  }
  // The first over begins after the demo's 1.5 s of noise and its space.
  EXPECT_NEAR(seconds_of(lines[0].substr(0, lines[0].find('\t'))), 1.5 + 70 / 245.0, 0.3);
  const double cer = reading_corpus::error_rate(read, sent);
  std::printf("demo read back: %.1f%% character errors\n%s\n", 100 * cer, read.c_str());
  EXPECT_LE(cer, 0.05) << read;

  // heard: the two calls of the exchange, each read several times.
  const std::string& r = o.report;
  for (const char* call : {"Q9ZZX", "Q9YAB"}) {
    // The report is searched as plain text. A record runs from its call to the next closing brace,
    // which works as long as a record holds no nested object.
    const size_t at = r.find(std::string("{\"call\": \"") + call + "\"");
    ASSERT_NE(at, std::string::npos) << r;
    const std::string record = r.substr(at, r.find('}', at) - at);
    // The offsets are the lengths of the searched keys with their opening quote, 10 and 9
    // characters; the label that follows is 10 characters long.
    const size_t first = record.find("\"first\": \"") + 10, last = record.find("\"last\": \"") + 9;
    // Strictly earlier: a call heard just once would have equal times and fail here.
    EXPECT_LT(seconds_of(record.substr(first, 10)), seconds_of(record.substr(last, 10))) << record;
    EXPECT_GE(std::stoi(record.substr(record.find("\"count\": ") + 9)), 2) << record;
  }
}

TEST(TextCli, ANoisyLeaningRecordingIsReadWithinItsBounds) {
  struct Case {
    double snr_db;
    double ppm;
    bool auto_clock;
    bool fading;
    double bound;
  };
  // Measured on the corpus: about 1% at +10 dB, 10 to 20% at 0 dB.
  const Case cases[] = {{10, 1000, true, false, 0.05}, {10, -1000, false, true, 0.05}, {0, 0, false, false, 0.30}};
  const bitmap_fonts::HellFont ours = bitmap_fonts::our_font();
  // Raised before each use, so the cases run with seeds 41, 42 and 43. The text and the audio of a
  // case share its seed.
  uint64_t seed = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.snr_db) + " dB, " + std::to_string(c.ppm) + " ppm");
    binary_run::WorkDir work("feldhell_text_noisy");
    const std::string text = reading_corpus::make_text(++seed, 90);
    std::string error;
    ASSERT_TRUE(reading_corpus::write_wav(
        (work.path / "in.wav").string(),
        reading_corpus::make_audio(ours, text, {c.snr_db, c.ppm, c.auto_clock, c.fading}, seed),
        reading_corpus::audio_rate_hz, error))
        << error;
    std::vector<std::string> args = {"--display", "none", "--speed", "fast", "--audio-in", "in.wav", "--text", "t.txt"};
    // The same flag goes into the audio's conditions above, so the first case is both made and
    // read with the automatic clock; the others run without the option.
    if (c.auto_clock) args.insert(args.end(), {"--clock-ppm", "auto"});
    const binary_run::Outcome o = binary_run::run(work.path, "", args, false);
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string read = reading_corpus::text_of_file(binary_run::read_text(work.path / "t.txt"));
    EXPECT_LE(reading_corpus::error_rate(read, text), c.bound) << text << "\n" << read;
  }
}

TEST(TextCli, TheTextFileIsCheckedAndWrittenAsEveryOtherOutput) {
  binary_run::WorkDir work("feldhell_text_outputs");
  std::string error;
  ASSERT_TRUE(test_support::write_hell_recording(
      work.path / "in.wav", {8000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, "CQ DE Q9ZZX K", 850, 0.4, 0.02}, error))
      << error;
  const std::string tone = "sox -n -r 8000 -c 1 -b 16 " + binary_run::shell_quote((work.path / "tone.wav").string()) +
                           " synth 1 sine 850 vol 0.3 2>/dev/null";
  ASSERT_EQ(std::system(tone.c_str()), 0);
  struct Case {
    std::vector<std::string> args;
    const char* mentions;
  };
  // /dev/full can be opened but refuses every write for lack of space, so opening the file is not
  // enough to find this case out. In each case args[1] is the file name, which labels a failure
  // below.
  const Case cases[] = {
      {{"--text", "/dev/full"}, "/dev/full"},
      {{"--text", "no-such-folder/t.txt"}, "no-such-folder"},
      {{"--text", "."}, "directory"},
      {{"--text", "in.wav"}, "refusing to overwrite"},
      {{"--text", "same.txt", "--report", "same.txt"}, "are both"},
  };
  // The recording is the input of every case and the named output of one. Its hash is compared
  // after all of them, and the run that succeeds below reads it again.
  const std::string before = binary_run::file_hash(work.path / "in.wav");
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--display", "none", "--speed", "fast", "--audio-in", "in.wav"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const binary_run::Outcome o = binary_run::run(work.path, "", args, false);
    EXPECT_EQ(o.status, 2) << c.args[1];
    EXPECT_NE(o.err.find(c.mentions), std::string::npos) << o.err;
  }
  EXPECT_EQ(binary_run::file_hash(work.path / "in.wav"), before);
  // The refused pair must not leave even an empty file behind.
  EXPECT_FALSE(fs::exists(work.path / "same.txt"));
  // Written whole under its own name: the recording's text, its call heard.
  binary_run::Outcome o =
      binary_run::run(work.path, "", {"--display", "none", "--speed", "fast", "--audio-in", "in.wav", "--text", "t.txt"});
  ASSERT_EQ(o.status, 0) << o.err;
  const std::string text = binary_run::read_text(work.path / "t.txt");
  // Compares everything from the first tab on, so the time is left open but a second line would
  // fail.
  EXPECT_EQ(text.substr(text.find('\t')), "\tCQ DE Q9ZZX K\n");
  EXPECT_NE(o.report.find("{\"call\": \"Q9ZZX\""), std::string::npos) << o.report;
  // The finished t.txt does not match, as its name has no dot after "txt"; only a name that
  // continues past it does.
  for (const auto& entry : fs::directory_iterator(work.path))
    EXPECT_EQ(entry.path().filename().string().find("t.txt."), std::string::npos) << "a temporary file left";
  // A held tone holds no text: an empty file, nothing heard.
  o = binary_run::run(work.path, "", {"--display", "none", "--speed", "fast", "--audio-in", "tone.wav", "--text", "t.txt"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(binary_run::read_text(work.path / "t.txt"), "");
  EXPECT_NE(o.report.find("\"heard\": []"), std::string::npos) << o.report;
}

}  // namespace
