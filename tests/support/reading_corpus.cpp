/*
 * Makes received audio from text and scores what a reader made of it. make_audio turns a text into
 * half-pixels, has key() run them through the program's own queue on a separate board, and passes
 * the card's samples through the demo channel. The queue and its counters are globals of the
 * program, so key() clears them before it starts the transmitter. error_rate and
 * identical_shape_floor both divide by the length of normalized text, which makes their results
 * comparable.
 */
#include "reading_corpus.h"

#include <sndfile.h>

#include <algorithm>
#include <map>
#include <memory>

#include "machine/radio/demo_channel.h"
#include "common/settings.h"
#include "machine/core/clock.h"
#include "machine/devices/soundblaster/analog_output.h"
#include "machine/core/memory_audio.h"
#include "machine/pc.h"
#include "machine/runtime/dos.h"
#include "shell/program.h"
#include "soundcard/fm.h"
#include "soundcard/mixer.h"
#include "timing/timer.h"
#include "transmitter_start.h"
#include "transmitter/encoder.h"
#include "transmitter/keying.h"

namespace reading_corpus {

namespace {

constexpr double lead_s = 1.5, tail_s = 1.5;

// Queues one half-pixel as the encoder does.
void append(int8_t value) {
  // The queue has 2048 places, and lacount may wrap as a 16-bit number without breaking the order:
  // 32767 gives place 2047, and the next count, -32768, gives place 0.
  const int16_t position = static_cast<int16_t>(lacount & 0x7FF);
  lacount = static_cast<int16_t>(lacount + 1);
  inword[position] = value;
}

// The text's half-pixels keyed on a board of its own, its card's output at rate_hz.
std::vector<float> key(const std::vector<uint8_t>& half_pixels, double rate_hz) {
  machine::Pc board{machine::PcConfig{}};
  machine::Pc::Scope scope(board);
  board.keyboard().set_interactive(true);   // idling never ends this run
  auto sink = std::make_unique<machine::MemoryAudioSink>(rate_hz);
  machine::MemoryAudioSink& memory = *sink;
  board.connect_audio_sink(std::move(sink));
  machine::Core& core = board.core();
  // An earlier run may have left other values in these globals. Equal counts mean an empty queue,
  // so both start from 0 before the handler does.
  tone_on = txdecim = 0;
  lacount = lbcount = 0;
  start_transmitter(txsampler);
  auto idle_until = [&](int64_t t) {
    while (core.now_cycles() < t) dos::idle();
  };
  idle_until(machine::cycles_from_seconds(lead_s));
  // As the transmit screen paces it: a column's worth queued while fewer than 10 wait.
  for (size_t k = 0; k < half_pixels.size(); k += 14) {
    while (static_cast<int16_t>(lacount - lbcount) >= 10) dos::idle();
    // At most 9 wait when a column is added, so no more than 23 are queued at once, far from the
    // 2048 that would overwrite unsent ones. The last column may be short.
    for (size_t j = k; j < std::min(k + 14, half_pixels.size()); ++j) append(static_cast<int8_t>(half_pixels[j]));
  }
  while (lacount != lbcount) dos::idle();
  RESETTIMER();
  FM_STOP_TONE(0);
  idle_until(core.now_cycles() + machine::cycles_from_seconds(tail_s));
  board.card_output()->finish(core.now_cycles());
  return memory.take_samples();
}

const char* const words[] = {"CQ", "DE", "K", "KN", "BK", "UR", "RST", "599", "579", "NAME", "QTH", "TNX", "FER",
                             "QSO", "73", "GM", "GE", "HW?", "PSE", "AGN", "RIG", "ANT", "WX", "ES", "HR", "FB",
                             "OM", "SK", "=", "TU", "5W", "100W", "DIPOLE", "+", "QRZ?", "NR", "/P"};
const char group_characters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,?/-=+";

}  // namespace

std::vector<float> make_audio(const bitmap_fonts::HellFont& font, const std::string& text, const Conditions& c,
                              uint64_t seed) {
  app::ChannelSettings channel;
  channel.clock_error_ppm = c.clock_ppm;
  channel.fade_depth_db = c.fading ? 6.0 : 0.0;
  // The channel's SNR is in 2500 Hz; the same noise in 3 kHz holds 3000/2500 as much.
  channel.snr_db = std::isinf(c.snr_db) ? INFINITY : c.snr_db + 10 * std::log10(3000.0 / app::noise_bandwidth_hz);
  channel.seed = seed;
  const std::vector<float> sent = key(bitmap_fonts::text_half_pixels(font, " " + text + " "),
                                      app::sender_rate_hz(audio_rate_hz, channel));
  float peak = 0;
  for (float s : sent) peak = std::max(peak, std::fabs(s));
  return app::pass_channel(sent, peak, audio_rate_hz, channel);
}

std::string make_text(uint64_t seed, size_t characters) {
  app::ChannelNoise random(seed ^ 0x7E47'0000'0000ULL);
  auto pick = [&](size_t n) { return static_cast<size_t>(random.uniform() * static_cast<double>(n)) % n; };
  // One or two letters, a digit, then one to three letters: from A1B up to AB1CDE.
  auto call = [&] {
    std::string c(1, static_cast<char>('A' + pick(26)));
    if (pick(2)) c += static_cast<char>('A' + pick(26));
    c += static_cast<char>('0' + pick(10));
    for (size_t k = 0, n = 1 + pick(3); k < n; ++k) c += static_cast<char>('A' + pick(26));
    return c;
  };
  std::string text;
  // Whole items are added until the length is reached, so the last one can carry the text past it.
  // Of ten draws, on average three give a call, four a listed word and three a group of 3 to 6
  // characters.
  while (text.size() < characters) {
    if (!text.empty()) text += ' ';
    const size_t kind = pick(10);
    if (kind < 3) {
      text += call();
    } else if (kind < 7) {
      text += words[pick(sizeof words / sizeof words[0])];
    } else {
      for (size_t k = 0, n = 3 + pick(4); k < n; ++k) text += group_characters[pick(sizeof group_characters - 1)];
    }
  }
  return text;
}

std::string normalized(const std::string& text) {
  std::string out;
  for (char ch : text) {
    const char c = ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : (ch == '\t' || ch == '\n' ? ' ' : ch);
    // A space is kept only after a character that is not one, which drops leading spaces and folds
    // runs. One can still be left at the end, and is removed below.
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Keeps one row of the usual table. Until it is overwritten, row[j] belongs to the previous
// character of a, and diagonal is that older row's entry for j - 1. HW against HV takes the row
// from 0 1 2 through 1 0 1 to 2 1 1, so the distance is 1.
size_t edit_distance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

// An empty sent text gives 0 whatever was read. Extra characters count as errors, so the rate can
// pass 1: K read as KNN gives 2.
double error_rate(const std::string& read, const std::string& sent) {
  const std::string s = normalized(sent);
  return s.empty() ? 0.0 : static_cast<double>(edit_distance(normalized(read), s)) / static_cast<double>(s.size());
}

double identical_shape_floor(const bitmap_fonts::HellFont& font, const std::vector<std::string>& texts) {
  std::map<std::vector<uint16_t>, std::map<char, size_t>> sent_by_shape;
  size_t length = 0, missing = 0;
  for (const std::string& text : texts) {
    const std::string s = normalized(text);
    length += s.size();
    for (char c : s) {
      if (c == ' ') continue;
      const auto u = static_cast<unsigned char>(c);
      if (!font.has(u)) {
        ++missing;
        continue;
      }
      const std::vector<uint16_t>& columns = font.glyph(u);
      auto first = std::find_if(columns.begin(), columns.end(), [](uint16_t w) { return w != 0; });
      auto last = std::find_if(columns.rbegin(), columns.rend(), [](uint16_t w) { return w != 0; }).base();
      // For a glyph without ink, first is at the end and last at the beginning; taking the later
      // of the two gives an empty shape instead of a reversed range.
      ++sent_by_shape[std::vector<uint16_t>(first, std::max(first, last))][c];
    }
  }
  // Of each shape, the best such reader answers its commonest character.
  size_t confused = missing;
  for (const auto& [shape, counts] : sent_by_shape) {
    size_t total = 0, most = 0;
    for (const auto& [c, n] : counts) total += n, most = std::max(most, n);
    // If one shape was sent 5 times as O and 3 times as 0, the best answer is O, and 3 characters
    // are lost.
    confused += total - most;
  }
  return length ? static_cast<double>(confused) / static_cast<double>(length) : 0.0;
}

std::string text_of_file(const std::string& contents) {
  std::string out;
  size_t at = 0;
  while (at < contents.size()) {
    size_t end = contents.find('\n', at);
    if (end == std::string::npos) end = contents.size();
    const size_t tab = contents.find('\t', at);
    // Only the first tab of a line divides it, and a line without one adds nothing.
    if (tab != std::string::npos && tab < end) out += (out.empty() ? "" : " ") + contents.substr(tab + 1, end - tab - 1);
    at = end + 1;
  }
  return out;
}

bool write_wav(const std::string& path, const std::vector<float>& audio, double rate_hz, std::string& error) {
  SF_INFO info{};
  info.samplerate = static_cast<int>(rate_hz);
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) {
    error = "cannot write " + path + ": " + sf_strerror(nullptr);
    return false;
  }
  const sf_count_t wrote = sf_writef_float(f, audio.data(), static_cast<sf_count_t>(audio.size()));
  sf_close(f);
  // A short write counts as a failure, though what was written stays on the disk.
  if (wrote != static_cast<sf_count_t>(audio.size())) {
    error = "cannot write all of " + path;
    return false;
  }
  return true;
}

}  // namespace reading_corpus
