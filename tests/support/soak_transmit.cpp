/*
 * Runs the program's transmit screen for hours of machine time and judges the keying by ear, from
 * the audio the machine puts out. A scripted operator opens the screen, types a repeating text at
 * a steady pace and closes it. Meanwhile the audio sink passes its samples to an edge finder,
 * whose edges go to a checker that compares each stretch of tone or silence with the font's
 * half-pixels. After the run, the program's own queue counters and leftover text are set against
 * what was typed and heard, and each disagreement becomes a glitch. The typist, the checker and
 * the final sums share one character sequence, so what is typed and what is expected cannot drift
 * apart.
 */
#include "soak_transmit.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numbers>
#include <optional>

#include "common/keys.h"
#include "hell_text.h"
#include "host_memory.h"
#include "machine/core/clock.h"
#include "machine/core/key_source.h"
#include "machine/devices/opl/opl2.h"
#include "machine/devices/keyboard/bios_keys.h"
#include "machine/pc.h"
#include "scratch_dir.h"
#include "shell/program.h"
#include "transmitter/encoder.h"
#include "transmitter/transmit_screen.h"

namespace soak {

namespace {

constexpr double half_pixel = static_cast<double>(hell_text::half_pixel_cycles);
constexpr int ring_mask = 0x7FF;   // the half-pixel queue's ring
// Later faults are dropped, but the counts of edges off the grid and of wrong runs go on.
constexpr size_t faults_kept = 10;
// Opening and closing the screen take a few half-pixels after their keys.
constexpr double max_slot_difference = 25;

// The attribute lets the compiler check arguments against fmt. Results over 511 characters are
// cut, and text that may hold a % must come as an argument, not as fmt.
[[gnu::format(printf, 1, 2)]] std::string format(const char* fmt, ...) {
  char buf[512];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, args);
  va_end(args);
  return buf;
}

}  // namespace

// ---------------------------------------------------------------- the edges

EdgeFinder::EdgeFinder(double rate_hz, double tone_hz, std::function<void(double, bool)> on_edge)
    : rate_hz_(rate_hz), on_edge_(std::move(on_edge)) {
  // The angle is negative so that the rotation brings the tone down to 0 Hz, where averaging keeps
  // it and removes the rest.
  const double w = -2.0 * std::numbers::pi * tone_hz / rate_hz;
  step_re_ = std::cos(w);
  step_im_ = std::sin(w);
  // One tone period in whole samples: 8000 Hz and 850 Hz give 9.41, so 9. Averaging over a period
  // nearly cancels the double-frequency part that mixing leaves.
  const size_t width = std::max<size_t>(1, static_cast<size_t>(std::lround(rate_hz / tone_hz)));
  for (PeriodAverage& a : average_) a.resize(width);
  ahead_.assign(std::max<size_t>(1, static_cast<size_t>(lookahead_s * rate_hz)), 0.0f);
}

// Running mean over the last re.size() values. It overwrites its arguments with the mean, so
// calling one stage after another on the same pair puts the filters in series.
void EdgeFinder::PeriodAverage::push(double& value_re, double& value_im) {
  sum_re += value_re - re[at];
  sum_im += value_im - im[at];
  re[at] = value_re;
  im[at] = value_im;
  if (++at == re.size()) {
    at = 0;
    // Once a period the sums are made afresh, so that rounding cannot pile up.
    sum_re = sum_im = 0;
    for (size_t k = 0; k < re.size(); ++k) sum_re += re[k], sum_im += im[k];
  }
  value_re = sum_re / static_cast<double>(re.size());
  value_im = sum_im / static_cast<double>(re.size());
}

// State carries over between calls, so the audio may come in blocks of any length without moving
// an edge.
void EdgeFinder::feed(const float* samples, size_t frames) {
  for (size_t n = 0; n < frames; ++n) {
    const double x = samples[n];
    double re = x * rot_re_, im = x * rot_im_;
    const double next_re = rot_re_ * step_re_ - rot_im_ * step_im_;
    rot_im_ = rot_re_ * step_im_ + rot_im_ * step_re_;
    rot_re_ = next_re;
    // Repeated multiplication slowly changes the rotator's length, which would scale the envelope;
    // every 1024 samples it is set back to 1.
    if (++since_normalised_ == 1024) {
      since_normalised_ = 0;
      const double norm = std::hypot(rot_re_, rot_im_);
      rot_re_ /= norm;
      rot_im_ /= norm;
    }
    for (PeriodAverage& a : average_) a.push(re, im);
    // Mixing a real tone of amplitude A leaves A/2 at 0 Hz, hence the factor 2.
    const auto envelope = static_cast<float>(2.0 * std::hypot(re, im));
    // The peak takes the newest envelope value while the decision below uses the delayed one, so
    // the first rise is already measured against a level from further into the tone.
    peak_ = std::max(peak_, static_cast<double>(envelope));
    // The envelope waits in the ring until the level 20 ms ahead is known.
    const float v = ahead_[ahead_at_];
    ahead_[ahead_at_] = envelope;
    ahead_at_ = (ahead_at_ + 1) % ahead_.size();
    // While the ring fills, v is only its initial zero. index_ stands still too, so index 0 is the
    // first real sample and the lookahead adds no delay to edge times.
    if (ahead_count_ < ahead_.size()) {
      ++ahead_count_;
      continue;
    }
    // Until something reaches least_level there is no tone to take a fraction of, and faint noise
    // would give edges.
    if (peak_ >= least_level) {
      const double level = (on_ ? fall_fraction : rise_fraction) * peak_;
      // v != previous_ keeps the division below from being by zero; the threshold itself can move
      // when the peak grows.
      if (on_ != (v > level) && v != previous_) {
        // The crossing is placed between two samples: from 0.2 to 0.6 with a level of 0.3, frac is
        // 0.25, a quarter of a sample after index_ - 1.
        const double frac = (level - previous_) / (static_cast<double>(v) - previous_);
        on_ = !on_;
        on_edge_((static_cast<double>(index_ - 1) + frac) / rate_hz_, on_);
      }
    }
    previous_ = v;
    ++index_;
  }
}

// ---------------------------------------------------------------- the keying

KeyingChecker::KeyingChecker(std::function<unsigned char(uint64_t)> char_at, double tolerance_cycles)
    : char_at_(std::move(char_at)), tolerance_cycles_(tolerance_cycles) {}

// Takes the next run of equal bits from the endless text, joining runs across character
// boundaries. The bit that ends a run stays in pending_ for the next call. A length of 0 means
// that no bits could be had.
KeyingChecker::Run KeyingChecker::next_expected() {
  Run run;
  for (;;) {
    if (pending_at_ == pending_.size()) {
      pending_.clear();
      pending_at_ = 0;
      // Characters the encoder drops give nothing; a text of only those would never end a run.
      for (int tries = 0; pending_.empty() && tries < 1000; ++tries)
        hell_text::append_char_bits(char_at_(next_char_++), pending_);
      if (pending_.empty()) return run;
    }
    const uint8_t bit = pending_[pending_at_];
    if (run.length > 0 && bit != run.bit) return run;
    run.bit = bit;
    ++run.length;
    ++pending_at_;
  }
}

// Signed distance to the nearest grid line, at most half a half-pixel either way. With 4870
// cycles, 14600 past the phase leaves 4860, which becomes -10: ten cycles early.
double KeyingChecker::deviation(double t_cycles, double phase_cycles) const {
  double x = std::fmod(t_cycles - phase_cycles, half_pixel);
  if (x < 0) x += half_pixel;
  return x > half_pixel / 2 ? x - half_pixel : x;
}

void KeyingChecker::fault(std::string what) {
  if (faults_.size() < faults_kept) faults_.push_back(std::move(what));
}

// Rising and falling edges are each held to a grid set by the first of their kind, because the
// tone's release is heard later than its attack by a fixed amount. Runs are then measured with
// that amount taken out.
void KeyingChecker::edge(double t_cycles, bool rising) {
  ++edges_;
  // A repeated edge is reported and otherwise ignored: neither the last edge nor the place in the
  // text moves.
  if (rising == on_) {
    fault(format("two %s edges in a row at %.4f s", rising ? "rising" : "falling", t_cycles / machine::pit_input_hz));
    return;
  }
  on_ = rising;
  double dev = 0;
  if (rising && !have_rise_) {
    have_rise_ = true;
    first_rise_ = t_cycles;
  } else if (!rising && !have_fall_) {
    have_fall_ = true;
    first_fall_ = t_cycles;
    // Last edge is the first rise here, so this is how far the release falls from a whole number
    // of half-pixels. A rise at 0 and a fall at 10040 give 10040 - 2 * 4870 = 300.
    release_extra_ = deviation(t_cycles, last_edge_);
  } else {
    dev = deviation(t_cycles, rising ? first_rise_ : first_fall_);
  }
  Spread& spread = rising ? rising_spread_ : falling_spread_;
  spread.min = std::min(spread.min, dev);
  spread.max = std::max(spread.max, dev);
  if (std::fabs(dev) > tolerance_cycles_) {
    ++off_grid_;
    fault(format("a %s edge at %.4f s lies %.3f ms off the half-pixel grid", rising ? "rising" : "falling",
                 t_cycles / machine::pit_input_hz, 1000.0 * dev / machine::pit_input_hz));
  }
  // The run that this edge ends, in half-pixels: a falling edge comes
  // release_extra_ later than the grid line it stands for.
  if (rising && have_fall_) {
    // The silence before the first rise has no falling edge to start from, so it is not compared.
    compare(0, std::llround((t_cycles - (last_edge_ - release_extra_)) / half_pixel), t_cycles);
  } else if (!rising) {
    compare(1, std::llround((t_cycles - release_extra_ - last_edge_) / half_pixel), t_cycles);
  }
  last_edge_ = t_cycles;
}

// Each call uses up one run of the text, whether or not it matches, so the order of calls must be
// the order of the edges.
void KeyingChecker::compare(uint8_t bit, int64_t length, double t_cycles) {
  Run want = next_expected();
  if (!skipped_lead_) {
    // Before the first ink: the screen's idle spaces and the first glyph's blank columns.
    skipped_lead_ = true;
    // The silence before the first rise was never compared, so a blank run at the head of the text
    // is passed over, once.
    if (want.bit == 0) want = next_expected();
  }
  ++runs_compared_;
  bool ok = want.bit == bit;
  if (bit == 1) {
    ink_ += static_cast<uint64_t>(std::max<int64_t>(length, 0));
    ok = ok && length == want.length;
  } else {
    // Blank runs may hold idle spaces besides the text's own blanks.
    const int64_t extra = length - want.length;
    // The encoder fills gaps with whole spaces, so only a surplus that is a multiple of a space is
    // accepted; a shorter blank is always wrong.
    ok = ok && extra >= 0 && extra % hell_text::space_half_pixels == 0;
    if (ok) idle_spaces_ += static_cast<uint64_t>(extra / hell_text::space_half_pixels);
  }
  if (!ok) {
    ++runs_wrong_;
    fault(format("%s run of %lld half-pixels ending at %.4f s where the text has %s of %lld (character %llu)",
                 bit ? "an ink" : "a blank", static_cast<long long>(length), t_cycles / machine::pit_input_hz,
                 want.bit ? "ink" : "blanks", static_cast<long long>(want.length),
                 static_cast<unsigned long long>(next_char_ - 1)));
  }
}

KeyingMeter::KeyingMeter(double rate_hz, KeyingChecker& checker)
    : rate_hz_(rate_hz),
      checker_(checker),
      finder_(rate_hz, 557.0 * machine::Opl2::rate_hz / 32768.0, [this](double t_s, bool rising) {
        checker_.edge(t_s * static_cast<double>(machine::pit_input_hz), rising);
      }) {}

void KeyingMeter::write(const float* in, size_t frames) {
  finder_.feed(in, frames);
  frames_ += static_cast<int64_t>(frames);
}

// ---------------------------------------------------------------- the run

const std::string& typed_text() {
  static const std::string text =
      "CQ CQ DE Q9ZZX Q9ZZX PSE K  the quick brown fox jumps over the lazy dog 0123456789 "
      "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~ ";
  return text;
}

namespace {

// The text repeated without end; n counts from the first key typed.
unsigned char typed_char(uint64_t n) {
  const std::string& t = typed_text();
  return static_cast<unsigned char>(t[n % t.size()]);
}

// The operator: F10 in reception, then a key every pace without end, a quiet
// spell, Escape to close the screen, and a second later Escape in reception.
class Typist : public machine::KeySource {
 public:
  // All in input-clock cycles. Pace is a step, the others are absolute times, meant to rise in the
  // order open, first_key, quiet_from, close.
  struct Times {
    int64_t open, first_key, pace, quiet_from, close;
  };
  Typist(Times times, host_memory::Trace& memory, std::function<void()> at_end)
      : t_(times), memory_(memory), at_end_(std::move(at_end)) {}

  std::optional<int64_t> next_key_cycles() const override {
    switch (stage_) {
      case Stage::open: return t_.open;
      // Counted from first_key and not from the last key taken, so late polling does not add up.
      case Stage::typing: return t_.first_key + static_cast<int64_t>(typed_) * t_.pace;
      case Stage::close: return t_.close;
      case Stage::leave: return t_.close + machine::pit_input_hz;
      case Stage::done: return std::nullopt;
    }
    return std::nullopt;
  }
  bool exhausted() const override { return stage_ == Stage::done; }

  // Gives every key due by now, several if the poll comes late, moving the stage on as it goes.
  machine::DueKeys take_due(int64_t now_cycles, size_t) override {
    machine::DueKeys due;
    while (stage_ != Stage::done && now_cycles >= *next_key_cycles()) {
      switch (stage_) {
        case Stage::open:
          due.codes.push_back(key_f10);
          stage_ = Stage::typing;
          break;
        case Stage::typing:
          // No key is given here: the loop goes round again and waits for the close time, which
          // leaves the quiet spell for the queue to empty.
          if (*next_key_cycles() >= t_.quiet_from) {
            stage_ = Stage::close;
            break;
          }
          due.codes.push_back(machine::bios_code_for_char(static_cast<char>(typed_char(typed_))).value_or(0));
          ++typed_;
          // Memory samples are taken along with the typing, so the run needs no timer of its own
          // for them.
          memory_.take_due(machine::seconds_from_cycles(now_cycles));
          break;
        case Stage::close:
          due.codes.push_back(key_escape);
          closed_at_ = now_cycles;
          stage_ = Stage::leave;
          break;
        case Stage::leave:
          // Called before the last Escape is handed over, while the program is still in reception
          // and its variables hold what the closed screen left.
          at_end_();
          due.codes.push_back(key_escape);
          stage_ = Stage::done;
          break;
        case Stage::done: break;
      }
    }
    return due;
  }

  uint64_t typed() const { return typed_; }
  int64_t closed_at() const { return closed_at_; }

 private:
  enum class Stage { open, typing, close, leave, done };
  Times t_;
  host_memory::Trace& memory_;
  std::function<void()> at_end_;
  Stage stage_ = Stage::open;
  uint64_t typed_ = 0;
  int64_t closed_at_ = 0;
};

}  // namespace

TransmitFigures run_transmit_soak(const TransmitOptions& options) {
  TransmitFigures f;
  const auto host_from = std::chrono::steady_clock::now();
  const test_support::ScratchDir station("feldhell_soak_tx", test_support::ScratchDir::Station::set);
  machine::Pc m(station.config());

  // A key every pace_margin times the mean time the text's characters take to send.
  size_t text_half_pixels = 0;
  for (char c : typed_text()) text_half_pixels += hell_text::char_half_pixels(static_cast<unsigned char>(c));
  // Half-pixels of one pass of the text, in cycles, shared over its characters. The pace is this
  // times pace_margin, so a margin above 1 types more slowly than the text is sent.
  const double mean_char_cycles = static_cast<double>(text_half_pixels) * half_pixel / static_cast<double>(typed_text().size());
  Typist::Times times{};
  times.open = machine::cycles_from_seconds(options.open_s);
  times.first_key = times.open + machine::pit_input_hz;
  times.pace = static_cast<int64_t>(std::ceil(options.pace_margin * mean_char_cycles));
  times.close = times.open + machine::cycles_from_seconds(options.hours * 3600.0);
  times.quiet_from = times.close - machine::cycles_from_seconds(options.quiet_s);
  f.pace_s = machine::seconds_from_cycles(times.pace);

  KeyingChecker checker(typed_char, options.tolerance_ms * 1e-3 * static_cast<double>(machine::pit_input_hz));
  m.connect_audio_sink(std::make_unique<KeyingMeter>(options.sink_rate_hz, checker));

  // Back in reception: what the closed screen left behind.
  std::string text_at_close;
  uint16_t la = 0, lb = 0;
  uint64_t ink_queued = 0;
  host_memory::Trace memory(options.open_s, options.open_s + options.hours * 3600.0);
  Typist typist(times, memory, [&] {
    text_at_close = pword;
    la = static_cast<uint16_t>(lacount);
    lb = static_cast<uint16_t>(lbcount);
    // Counts inked half-pixels queued but not sent. The 16-bit n wraps along with the counters:
    // from lb 65534 to la 2 it visits 65534, 65535, 0 and 1, which the mask turns into
    // neighbouring ring places.
    for (uint16_t n = lb; n != la; ++n) ink_queued += inword[n & ring_mask] != 0;
  });
  m.add_key_source(typist);

  const machine::Pc::RunResult result = m.run([] {
    program_load();
    return program_main();
  });

  f.host_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - host_from).count();
  f.machine_s = machine::seconds_from_cycles(m.core().now_cycles());
  f.transmit_s = machine::seconds_from_cycles(typist.closed_at() - times.open);
  f.exit_status = result.exit_status;
  f.ended_by = machine::end_reason_name(result.ended_by);
  memory.take_last(f.machine_s);
  f.memory = memory.samples();
  f.keys_typed = typist.typed();
  f.keys_dropped = m.keyboard().keys_dropped();
  f.text_left_at_close = text_at_close.size();
  // Characters that have left the text for the encoder, not those remaining in it.
  f.chars_left = f.keys_typed >= f.text_left_at_close ? f.keys_typed - f.text_left_at_close : 0;
  // The counts are 16-bit: the whole number of half-pixels sent is the one
  // that fits the count and the time the screen was open.
  const double slots = static_cast<double>(typist.closed_at() - times.open) / half_pixel;
  // Example: 200010 half-pixel times and an lb of 3400 give 196610 / 65536, so 3 laps and 196608 +
  // 3400 = 200008 sent.
  const auto laps = std::llround((slots - lb) / 65536.0);
  // If the closing Escape was never taken, closed_at is 0 and laps may be negative; the maximum
  // keeps that out of the unsigned count.
  f.half_pixels_sent = static_cast<uint64_t>(std::max<long long>(0, laps)) * 65536u + lb;
  // The 16-bit difference stays right when lacount has wrapped and lbcount has not.
  f.half_pixels_queued = f.half_pixels_sent + static_cast<uint16_t>(la - lb);
  f.lbcount_wraps = f.half_pixels_sent / 65536u;
  f.lacount_wraps = f.half_pixels_queued / 65536u;
  f.edges = checker.edges();
  f.edges_off_grid = checker.edges_off_grid();
  const auto ms = [](double cycles) { return 1000.0 * cycles / static_cast<double>(machine::pit_input_hz); };
  f.rising_ms[0] = ms(checker.rising_spread().min), f.rising_ms[1] = ms(checker.rising_spread().max);
  f.falling_ms[0] = ms(checker.falling_spread().min), f.falling_ms[1] = ms(checker.falling_spread().max);
  f.runs_compared = checker.runs_compared();
  f.runs_wrong = checker.runs_wrong();
  f.idle_spaces = checker.idle_spaces();
  f.ink_heard = checker.ink_half_pixels();
  for (uint64_t n = 0; n < f.chars_left; ++n) f.ink_expected += hell_text::ink_half_pixels(typed_char(n));
  // Ink still in the queue at the close was never heard, so it comes off the font's total.
  f.ink_expected = f.ink_expected >= ink_queued ? f.ink_expected - ink_queued : 0;

  auto glitch = [&f](std::string what) { f.glitches.push_back(std::move(what)); };
  if (result.ended_by != machine::EndReason::program || result.exit_status != 0)
    glitch(format("the run ended by %s with status %d%s%s", f.ended_by.c_str(), f.exit_status,
                  result.message.empty() ? "" : ": ", result.message.c_str()));
  if (f.keys_dropped != 0)
    glitch(format("%llu keys were dropped by the keyboard", static_cast<unsigned long long>(f.keys_dropped)));
  // What was typed either left the text or is still in it, in order.
  for (size_t n = 0; n < text_at_close.size(); ++n)
    if (static_cast<unsigned char>(text_at_close[n]) != typed_char(f.chars_left + n)) {
      glitch("the text at the close is not the end of what was typed: \"" + text_at_close.substr(0, 40) + "\"");
      break;
    }
  // With no edges, the counts of bad edges and wrong runs are both zero and would look like a good
  // result.
  if (f.edges == 0) glitch("no keying edge was heard");
  if (f.edges_off_grid != 0)
    glitch(format("%llu of %llu edges off the half-pixel grid (rising %+.3f..%+.3f ms, falling %+.3f..%+.3f ms)",
                  static_cast<unsigned long long>(f.edges_off_grid), static_cast<unsigned long long>(f.edges),
                  f.rising_ms[0], f.rising_ms[1], f.falling_ms[0], f.falling_ms[1]));
  if (f.runs_wrong != 0)
    glitch(format("%llu of %llu runs of half-pixels not the font's", static_cast<unsigned long long>(f.runs_wrong),
                  static_cast<unsigned long long>(f.runs_compared)));
  // Two like edges in a row have no count of their own; they reach the glitches only through this
  // list.
  for (const std::string& fault : checker.faults()) glitch("  " + fault);
  // An ink run is compared at its falling edge, so one still sounding has not been checked or
  // counted.
  if (checker.tone_on()) glitch("the tone was still on at the end of the run");
  if (f.ink_heard != f.ink_expected)
    glitch(format("%llu inked half-pixels heard, the font has %llu for the %llu characters that left the text",
                  static_cast<unsigned long long>(f.ink_heard), static_cast<unsigned long long>(f.ink_expected),
                  static_cast<unsigned long long>(f.chars_left)));
  // The keying handler took one half-pixel every 4870 cycles while the screen was open.
  if (std::fabs(static_cast<double>(f.half_pixels_sent) - slots) > max_slot_difference)
    glitch(format("the keying handler took %llu half-pixels in %.1f s, not about %.0f",
                  static_cast<unsigned long long>(f.half_pixels_sent), f.transmit_s, slots));
  return f;
}

}  // namespace soak
