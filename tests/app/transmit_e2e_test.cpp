// A whole transmission through the executable, in fast mode, from a key
// script: text typed ahead in reception, F10, more text typed on the transmit
// screen, the CW identification, a message file, Escape back to reception.
// The card's output, written to a WAV file, is received again by the
// program's own detector on a board of its own: it must give back the Hell
// text, the Morse and the file's text in that order and nothing else; the
// report's push-to-talk changes must sit at F10 and Escape; and reception
// must carry on after the return.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <numbers>
#include <utility>
#include <string>
#include <vector>

#include "binary_run.h"
#include "hell_decode.h"
#include "hell_text.h"
#include "machine/frontends/wav_file_sink.h"
#include "playback_analysis.h"

namespace {

namespace fs = std::filesystem;

constexpr double levels_per_s = 245.0;

// The key script's times, in seconds of machine time. The Hell text has
// gone out by F5; the Morse ("DE Q9ZZX", 7 s) by F2.
constexpr double typed_ahead_s = 0.5;   // "CQ", one key each 0.1 s
constexpr double before_f10_s = 1.0;    // a snapshot of the receive screen
constexpr double f10_s = 1.1;
constexpr double typed_s = 1.6;         // " DE Q9ZZX"
constexpr double f5_s = 7.0;
constexpr double f2_s = 15.0;
constexpr double digit_s = 15.2;        // "1": the first listed file
constexpr double escape_s = 21.0;
constexpr double returned_s = 21.3;     // a snapshot just after the return
constexpr double received_s = 23.0;     // a snapshot once the incoming text has been painted
constexpr double quit_s = 23.1;

// Arriving on the radio while the program receives again.
constexpr double incoming_s = 21.6;
const char* const incoming_text = "RX";

const char* const station_file = "Q9ZZX\r\nCOM1\r\n";
const char* const message_file = "HELLO WORLD\r\n";
const std::string hell_text = "CQ DE Q9ZZX";
const std::string file_text = "HELLO WORLD";   // the line break is shown, not sent
const std::string morse_text = "DE Q9ZZX";

std::string key_script() {
  const std::pair<double, const char*> lines[] = {
      {typed_ahead_s, "type CQ"},  {before_f10_s, "snapshot before.png"}, {f10_s, "key F10"},
      {typed_s, "type  DE Q9ZZX"}, {f5_s, "key F5"},                      {f2_s, "key F2"},
      {digit_s, "type 1"},         {escape_s, "key ESC"},                 {returned_s, "snapshot returned.png"},
      {received_s, "snapshot received.png"},                             {quit_s, "key ESC"},
  };
  std::string script;
  for (const auto& [s, action] : lines) {
    char time[32];
    std::snprintf(time, sizeof time, "%.2f ", s);
    script += time + std::string(action) + "\n";
  }
  return script;
}

// The radio's audio: silence, then the incoming text keyed on 850 Hz at 245
// half-pixels a second, then silence to the end of the run.
void write_incoming(const fs::path& path) {
  constexpr int rate_hz = 8000;
  const std::vector<int> bits = hell_text::font_half_pixels(incoming_text);
  std::vector<float> samples(static_cast<size_t>((quit_s + 1.0) * rate_hz), 0.0f);
  for (size_t n = 0; n < samples.size(); ++n) {
    const double t = static_cast<double>(n) / rate_hz;
    const double k = (t - incoming_s) * levels_per_s;
    if (k >= 0 && k < static_cast<double>(bits.size()) && bits[static_cast<size_t>(k)])
      samples[n] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 850.0 * t));
  }
  std::string error;
  auto sink = machine::create_wav_file_sink(path.string(), rate_hz, error);
  ASSERT_TRUE(sink) << error;
  sink->write(samples.data(), samples.size());
  ASSERT_TRUE(sink->finish()) << sink->error();
}

// The whole session, or the part of it up to stop_s. A whole session that
// does not end with the program's own exit stops a while after its last key.
binary_run::Outcome run_session(const binary_run::WorkDir& work, double stop_s = 0) {
  binary_run::write_text(work.path / "CALLSIGN.TXT", station_file);
  binary_run::write_text(work.path / "ONE.MSG", message_file);
  binary_run::write_text(work.path / "keys.txt", key_script());
  write_incoming(work.path / "radio.wav");
  return binary_run::run(work.path, "",
                         {"--speed", "fast", "--display", "none", "--audio-in", "radio.wav", "--keys", "keys.txt",
                          "--audio-out", "tx.wav", "--stop-at", std::to_string(stop_s > 0 ? stop_s : quit_s + 5)});
}

// --------------------------------------------------------------- the audio

// The radio link: the card's output, quiet at the program's mixer levels,
// comes out of the receiving station's radio at a peak of half full scale,
// lead samples late.
bool to_the_receiver(const playback::Recording& card_output, size_t lead, const fs::path& path,
                     std::string& error) {
  float peak = 0;
  for (float s : card_output.samples) peak = std::max(peak, std::fabs(s));
  if (peak == 0) {
    error = "the card's output is silent";
    return false;
  }
  std::vector<float> out(lead + card_output.samples.size(), 0.0f);
  for (size_t i = 0; i < card_output.samples.size(); ++i) out[lead + i] = card_output.samples[i] * 0.5f / peak;
  auto sink = machine::create_wav_file_sink(path.string(), static_cast<int>(card_output.rate_hz), error);
  if (!sink) return false;
  sink->write(out.data(), out.size());
  if (sink->finish()) return true;
  error = sink->error();
  return false;
}

// Runs of levels above the threshold: [first, last] level indices.
struct Burst {
  size_t first = 0, last = 0;
  size_t length() const { return last - first + 1; }
};

std::vector<Burst> bursts(const std::vector<int16_t>& levels, double threshold, size_t from, size_t to) {
  std::vector<Burst> out;
  for (size_t k = from; k < to && k < levels.size(); ++k) {
    if (levels[k] <= threshold) continue;
    if (!out.empty() && out.back().last + 1 == k)
      out.back().last = k;
    else
      out.push_back({k, k});
  }
  return out;
}

// International Morse, for reading the identification back.
const std::map<std::string, char> morse_code = {
    {".-", 'A'},    {"-...", 'B'},  {"-.-.", 'C'},  {"-..", 'D'},   {".", 'E'},     {"..-.", 'F'},  {"--.", 'G'},
    {"....", 'H'},  {"..", 'I'},    {".---", 'J'},  {"-.-", 'K'},   {".-..", 'L'},  {"--", 'M'},    {"-.", 'N'},
    {"---", 'O'},   {".--.", 'P'},  {"--.-", 'Q'},  {".-.", 'R'},   {"...", 'S'},   {"-", 'T'},     {"..-", 'U'},
    {"...-", 'V'},  {".--", 'W'},   {"-..-", 'X'},  {"-.--", 'Y'},  {"--..", 'Z'},  {"-----", '0'}, {".----", '1'},
    {"..---", '2'}, {"...--", '3'}, {"....-", '4'}, {".....", '5'}, {"-....", '6'}, {"--...", '7'}, {"---..", '8'},
    {"----.", '9'}, {"-..-.", '/'},
};

// Elements and gaps told apart by length, in levels (one level 1/245 s): a
// dot is 67 ms (16 levels), a dash 200 ms (49); the gap in a character 67 ms,
// between characters 267 ms (65), between words 667 ms (163).
std::string read_morse(const std::vector<Burst>& elements, std::string& problems) {
  std::string text, symbol;
  auto end_symbol = [&] {
    if (symbol.empty()) return;
    const auto it = morse_code.find(symbol);
    text += it == morse_code.end() ? '?' : it->second;
    symbol.clear();
  };
  for (size_t k = 0; k < elements.size(); ++k) {
    const size_t n = elements[k].length();
    if (n >= 12 && n <= 21)
      symbol += '.';
    else if (n >= 44 && n <= 54)
      symbol += '-';
    else
      problems += "an element of " + std::to_string(n) + " levels; ";
    if (k + 1 == elements.size()) break;
    const size_t gap = elements[k + 1].first - elements[k].last - 1;
    if (gap >= 12 && gap <= 21) continue;
    end_symbol();
    if (gap >= 150 && gap <= 176)
      text += ' ';
    else if (!(gap >= 58 && gap <= 72))
      problems += "a gap of " + std::to_string(gap) + " levels; ";
  }
  end_symbol();
  return text;
}

// --------------------------------------------------------------- the screen

struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> grey;   // one byte a pixel: the mean of R, G and B
  uint8_t at(int x, int y) const { return grey[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
};

bool read_png(const fs::path& path, Image& image) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
  png.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr)) return false;
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  image.grey.resize(rgb.size() / 3);
  for (size_t i = 0; i < image.grey.size(); ++i)
    image.grey[i] = static_cast<uint8_t>((rgb[3 * i] + rgb[3 * i + 1] + rgb[3 * i + 2]) / 3);
  return true;
}

// Pixels that differ between two images in the rectangle [x0, x1] x [y0, y1].
int differing(const Image& a, const Image& b, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) n += a.at(x, y) != b.at(x, y);
  return n;
}

// Pixels brighter than the background (palette entry 0 is a near black).
int lit(const Image& a, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) n += a.at(x, y) > 64;
  return n;
}

// The Hell picture's current line, copy A: picture column x holds 14 levels
// in rows 314 (the first) up to 301. The receive loop paints the silence
// white and ink dark; what has not been painted since the screen opened stays
// black. The levels from the first white one to the last, in the order they
// came, as 1 for ink.
std::vector<int16_t> painted_half_pixels(const Image& screen) {
  constexpr int first_row = 314, rows = 14, columns = 628;
  std::vector<int16_t> line;
  for (int x = 0; x <= columns; ++x)
    for (int r = 0; r < rows; ++r) {
      const uint8_t v = screen.at(x, first_row - r);
      line.push_back(v > 160 ? 0 : v < 96 ? 1 : -1);
    }
  const auto first = std::find(line.begin(), line.end(), 0);
  const auto last = std::find(line.rbegin(), line.rend(), 0);
  if (first == line.end()) return {};
  return std::vector<int16_t>(first, last.base());
}

// --------------------------------------------------------------- the tests

class TransmitSession : public ::testing::Test {
 protected:
  // The session is run once, and its WAV received at four timings of the
  // receiver's groups of ten samples within a half-pixel: a receiving
  // station samples at no particular point of the sender's half-pixels, and
  // the keying's own timing starts afresh after the CW identification.
  static constexpr int timings = 4;

  struct Session {
    binary_run::WorkDir work{"feldhell_tx_e2e"};
    binary_run::Outcome outcome;
    std::string error;                          // why there are no levels
    std::vector<std::vector<int16_t>> levels;   // one list a timing
  };

  static void SetUpTestSuite() {
    session_ = std::make_unique<Session>();
    Session& s = *session_;
    s.outcome = run_session(s.work);
    playback::Recording wav;
    if (!playback::read_recording((s.work.path / "tx.wav").string(), wav, s.error)) return;
    const double half_pixel_samples = wav.rate_hz / levels_per_s;
    const auto count = static_cast<size_t>(static_cast<double>(wav.samples.size()) / wav.rate_hz * levels_per_s);
    for (int k = 0; k < timings; ++k) {
      const fs::path link = s.work.path / "link.wav";
      if (!to_the_receiver(wav, static_cast<size_t>(k * half_pixel_samples / timings), link, s.error)) return;
      std::vector<int16_t> levels = hell_decode::receive_levels(link.string(), count);
      if (levels.size() != count) {
        s.error = "the receiver gave " + std::to_string(levels.size()) + " levels, not " + std::to_string(count);
        return;
      }
      s.levels.push_back(std::move(levels));
    }
  }
  static void TearDownTestSuite() { session_.reset(); }

  void SetUp() override { ASSERT_EQ(session_->levels.size(), static_cast<size_t>(timings)) << session_->error; }

  // The levels at the first timing.
  static const std::vector<int16_t>& levels() { return session_->levels.front(); }
  static const binary_run::Outcome& outcome() { return session_->outcome; }
  static const fs::path& dir() { return session_->work.path; }

  // The text's best agreement over the timings, from first_s on for up to
  // half a second, each part of the levels cut at half its own held level.
  static hell_decode::Agreement best_agreement(const std::vector<int>& text, double first_s, double threshold_from_s,
                                               double threshold_to_s) {
    hell_decode::Agreement best;
    for (const std::vector<int16_t>& l : session_->levels) {
      const double threshold = threshold_between(l, threshold_from_s, threshold_to_s);
      const hell_decode::Agreement a =
          hell_decode::agreement(text, l, threshold, level_at(first_s), level_at(first_s + 0.5));
      if (a.fraction > best.fraction) best = a;
    }
    return best;
  }

  // Half the held tone's level among the levels from from_s to to_s. Each
  // part has its own: the Hell font's short strokes do not reach the level
  // of a Morse dash in the detector.
  static double threshold_between(const std::vector<int16_t>& l, double from_s, double to_s) {
    return hell_decode::tone_threshold(std::vector<int16_t>(l.begin() + static_cast<std::ptrdiff_t>(level_at(from_s)),
                                                            l.begin() + static_cast<std::ptrdiff_t>(level_at(to_s))));
  }

  static size_t level_at(double s) { return static_cast<size_t>(std::lround(s * levels_per_s)); }

  static inline std::unique_ptr<Session> session_;
};

TEST_F(TransmitSession, EndsWithTheProgramsExitAfterTheLastEscape) {
  EXPECT_EQ(outcome().field("ended_by"), "\"program\"") << outcome().err;
  EXPECT_EQ(outcome().status, 0) << outcome().err;
  EXPECT_NEAR(outcome().number("machine_time_s"), quit_s, 0.01);
}

TEST_F(TransmitSession, TheReceiverReadsTheHellTextThenTheMorseThenTheFilesText) {
  // Each text is found where its key put it, give or take the idle space
  // already queued: the levels follow the half-pixels by a few levels (the
  // detector's filter and its groups of ten).
  const std::vector<int> hell = hell_text::font_half_pixels(hell_text);
  const std::vector<int> file = hell_text::font_half_pixels(file_text);
  const hell_decode::Agreement a1 = best_agreement(hell, f10_s, f10_s, f5_s);
  const hell_decode::Agreement a3 = best_agreement(file, digit_s, digit_s, escape_s);
  std::printf("transmitted: \"%s\" %.2f%% from %.3f s, \"%s\" %.2f%% from %.3f s\n", hell_text.c_str(),
              100 * a1.fraction, a1.offset / levels_per_s, file_text.c_str(), 100 * a3.fraction,
              a3.offset / levels_per_s);
  for (double t : {a1.threshold, a3.threshold}) ASSERT_GT(t, 10) << "the tone hardly reached the detector";
  EXPECT_GE(a1.fraction, 0.98) << hell_text;
  EXPECT_GE(a3.fraction, 0.98) << file_text;

  // Between them, only the Morse: "DE" and the callsign, from F5.
  const std::vector<int16_t>& l = levels();
  const double morse_threshold = threshold_between(l, f5_s, f2_s);
  const size_t hell_end = a1.offset + hell.size();
  const std::vector<Burst> morse = bursts(l, morse_threshold, hell_end + 5, a3.offset);
  ASSERT_FALSE(morse.empty()) << "no Morse between the two texts";
  std::string problems;
  EXPECT_EQ(read_morse(morse, problems), morse_text);
  EXPECT_EQ(problems, "");
  EXPECT_NEAR(morse.front().first / levels_per_s, f5_s, 0.05);
  EXPECT_LT(morse.back().last + 5, level_at(f2_s));

  // Nothing else: no tone before F10, between the parts or after Escape.
  const double lowest = std::min({a1.threshold, a3.threshold, morse_threshold});
  for (const Burst& b : bursts(l, lowest, 0, l.size())) {
    const bool in_hell = b.first + 2 >= a1.offset && b.last < hell_end + 5;
    const bool in_morse = b.first + 5 >= morse.front().first && b.last <= morse.back().last + 5;
    const bool in_file = b.first + 2 >= a3.offset && b.last < a3.offset + file.size() + 5;
    EXPECT_TRUE(in_hell || in_morse || in_file)
        << "a tone from " << b.first / levels_per_s << " s to " << b.last / levels_per_s << " s";
  }
  EXPECT_LT(a3.offset + file.size(), level_at(escape_s));
}

TEST_F(TransmitSession, PushToTalkRisesAtF10AndFallsAtEscape) {
  const std::string events = outcome().report.substr(outcome().report.find("\"ptt_events\""));
  double on_s = 0, off_s = 0;
  ASSERT_EQ(std::sscanf(events.c_str(),
                        "\"ptt_events\": [ {\"machine_time_s\": %lf, \"port\": \"COM1\", \"rts\": true}, "
                        "{\"machine_time_s\": %lf, \"port\": \"COM1\", \"rts\": false} ]",
                        &on_s, &off_s),
            2)
      << events;
  EXPECT_EQ(events.find("COM2"), std::string::npos);
  EXPECT_NEAR(on_s, f10_s, 0.005);
  EXPECT_NEAR(off_s, escape_s, 0.005);
  EXPECT_EQ(outcome().field("com1_rts"), "false");
}

TEST_F(TransmitSession, ReceptionGoesOnAfterTheReturn) {
  Image before, returned, received;
  ASSERT_TRUE(read_png(dir() / "before.png", before));
  ASSERT_TRUE(read_png(dir() / "returned.png", returned));
  ASSERT_TRUE(read_png(dir() / "received.png", received));
  ASSERT_EQ(before.width, 640);
  ASSERT_EQ(before.height, 480);
  ASSERT_EQ(returned.width, 640);
  ASSERT_EQ(returned.height, 480);
  ASSERT_EQ(received.width, 640);
  ASSERT_EQ(received.height, 480);

  // The graphics screen is back with the same panel and key help; the text
  // typed ahead has been sent and its cells are empty.
  EXPECT_EQ(differing(before, returned, 150, 0, 639, 150), 0);
  EXPECT_EQ(differing(before, returned, 0, 380, 639, 445), 0);
  EXPECT_GT(lit(before, 0, 330, 639, 339), 0);
  EXPECT_EQ(lit(returned, 0, 330, 639, 339), 0);

  // The picture goes on where it stood: the text that arrived after the
  // return is in it.
  const std::vector<int16_t> painted = painted_half_pixels(received);
  const std::vector<int> incoming = hell_text::font_half_pixels(incoming_text);
  const hell_decode::Agreement a = hell_decode::agreement(incoming, painted, 0.5, 0, painted.size());
  std::printf("received after the return: \"%s\" %.2f%% in %zu painted half-pixels\n", incoming_text,
              100 * a.fraction, painted.size());
  EXPECT_GE(a.fraction, 0.95);
  // Just after the return, before the text came, it painted silence.
  const std::vector<int16_t> early = painted_half_pixels(returned);
  EXPECT_FALSE(early.empty());
  EXPECT_EQ(std::count(early.begin(), early.end(), 1), 0);
}

// The capture handler samples 2450 times a second in reception only: not
// while the transmit screen is open, and again from the return.
TEST(TransmitSessionCapture, SamplesAreTakenInReceptionOnly) {
  struct Case {
    double stop_s;
    double reception_s;   // time spent receiving by then
  };
  const Case cases[] = {
      {before_f10_s, before_f10_s},
      {f10_s + 0.2, f10_s},
      {f5_s + 2.0, f10_s},
      {escape_s - 0.1, f10_s},
      {escape_s + 0.5, f10_s + 0.5},
      {received_s, f10_s + (received_s - escape_s)},
  };
  std::vector<double> samples;
  for (const Case& c : cases) {
    binary_run::WorkDir work("feldhell_tx_capture");
    const binary_run::Outcome o = run_session(work, c.stop_s);
    ASSERT_EQ(o.status, 0) << o.err;
    ASSERT_EQ(o.field("ended_by"), "\"stop-at\"") << c.stop_s;
    samples.push_back(o.number("dsp_samples"));
    // Start-up and the return take a few milliseconds before capture runs.
    EXPECT_NEAR(samples.back(), 2450 * c.reception_s, 2450 * 0.02) << "stopped at " << c.stop_s << " s";
  }
  EXPECT_EQ(samples[1], samples[2]) << "sampling while the transmit screen is open";
  EXPECT_EQ(samples[2], samples[3]) << "sampling while the transmit screen is open";
  EXPECT_NEAR(samples[5] - samples[4], 2450 * (received_s - escape_s - 0.5), 2);
}

}  // namespace
