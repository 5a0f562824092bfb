/*
 * Runs the program's receiver for a set span of machine time on generated noisy audio and checks
 * that the texts can be read back from its screen. NoisyHellSource renders a TextSchedule as
 * sound. ReceiveProbe, acting as a source of keys, wakes at chosen machine times, has
 * PictureReader turn newly painted pixels into levels and hands them to TextChecker. Before the
 * first read it finds the time of sample 0 and gives it to both schedule and checker, which must
 * count half-pixels from the same point. Escape ends the run, and run_receive_soak lists what was
 * out of bounds as glitches.
 */
#include "soak_receive.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <optional>

#include "common/keys.h"
#include "common/settings.h"
#include "hell_text.h"
#include "host_memory.h"
#include "machine/core/clock.h"
#include "machine/core/key_source.h"
#include "machine/devices/bios/bios.h"
#include "machine/devices/soundblaster/sb16.h"
#include "machine/pc.h"
#include "receiver/picture.h"
#include "scratch_dir.h"
#include "shell/program.h"
#include "soundcard/dsp.h"

namespace soak {

namespace {

constexpr int64_t half_pixel_cycles = hell_text::half_pixel_cycles;
constexpr uint8_t darkest_light_index = 3;   // colour index 0..3: a level of 24 or more above the threshold
// Screen rows of the current line's copies (bottom row of each) and the
// distance a scroll moves a line up.
constexpr int copy_a_bottom = 314;
// Copy A fills rows 301 to 314 and this one rows 287 to 300, so a scroll of 30 rows moves a line
// clear of both.
constexpr int copy_b_bottom = 300;
constexpr int scroll_rows = 30;
constexpr int ring_mask = 0xFFF;
constexpr int ring_size = ring_mask + 1;

// The attribute lets the compiler check the arguments against the format string. A message longer
// than 511 characters is cut off.
[[gnu::format(printf, 1, 2)]] std::string format(const char* fmt, ...) {
  char buf[512];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, args);
  va_end(args);
  return buf;
}

// Rounds to the nearest whole number of half-pixels.
int64_t on_grid(double seconds) {
  return static_cast<int64_t>(std::llround(static_cast<double>(machine::cycles_from_seconds(seconds)) /
                                            static_cast<double>(half_pixel_cycles))) *
         half_pixel_cycles;
}

// Rounds down for a negative a as well, where plain division would round towards zero: with b 10,
// -1 gives -1 and -11 gives -2. b must be positive.
int64_t floor_div(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

// ---------------------------------------------------------------- the texts

const std::vector<uint8_t>& TextSchedule::bits(int64_t k) const {
  // Each text is turned into bits once, on first use, and the texts are taken in rotation. The
  // cache is emptied only when the number of texts changes, so they must not be swapped for as
  // many others later. There must be at least one.
  if (bits_.size() != texts.size()) bits_.assign(texts.size(), {});
  std::vector<uint8_t>& b = bits_[static_cast<size_t>(k) % texts.size()];
  if (b.empty()) b = hell_text::text_bits(text(k));
  return b;
}

int64_t TextSchedule::end_cycles(int64_t k) const {
  return start_cycles(k) + static_cast<int64_t>(bits(k).size()) * half_pixel_cycles;
}

// Moves the first text back to the nearest grid point at or before it, then adds the phase. With a
// half-pixel of 10 cycles, a grid at 100 and a phase of 3, a first text at 237 moves to 230 and
// ends at 233.
void TextSchedule::align(int64_t grid_cycles, int64_t phase_cycles) {
  first_cycles = grid_cycles + floor_div(first_cycles - grid_cycles, half_pixel_cycles) * half_pixel_cycles + phase_cycles;
}

TextSchedule TextSchedule::every(double first_s, double period_s, std::vector<std::string> texts) {
  TextSchedule s;
  s.first_cycles = on_grid(first_s);
  // A period of whole half-pixels keeps later texts in the same phase as the first. It must not be
  // 0, since the audio source divides by it.
  s.period_cycles = std::max(on_grid(period_s), half_pixel_cycles);
  s.texts = std::move(texts);
  return s;
}

NoisyHellSource::NoisyHellSource(const TextSchedule& schedule, int64_t end_cycles, Signal signal)
    : schedule_(schedule), signal_(signal) {
  // The extra frame makes up for the fraction that the cast drops, so the audio reaches
  // end_cycles.
  total_frames_ = static_cast<int64_t>(machine::seconds_from_cycles(end_cycles) * signal_.rate_hz) + 1;
}

size_t NoisyHellSource::read(float* out, size_t max_frames) {
  const double cycles_per_frame = static_cast<double>(machine::pit_input_hz) / signal_.rate_hz;
  size_t n = 0;
  for (; n < max_frames && next_frame_ < total_frames_; ++n, ++next_frame_) {
    // Worked out from the frame number instead of summed, so that rounding errors do not build up
    // over a long run.
    const double t_cycles = static_cast<double>(next_frame_) * cycles_per_frame;
    bool on = false;
    const double since_first = t_cycles - static_cast<double>(schedule_.first_cycles);
    if (since_first >= 0) {
      // The text whose period this frame falls in. After its last half-pixel only noise follows
      // until the next start, and a text longer than the period is cut off there.
      const auto k = static_cast<int64_t>(since_first / static_cast<double>(schedule_.period_cycles));
      const double into = t_cycles - static_cast<double>(schedule_.start_cycles(k));
      const auto hp = static_cast<size_t>(into / static_cast<double>(half_pixel_cycles));
      const std::vector<uint8_t>& bits = schedule_.bits(k);
      on = hp < bits.size() && bits[hp] != 0;
    }
    // The generator steps on silent frames too, so the noise does not depend on the texts. Its low
    // 8 bits, the least random of such a generator, are dropped; a shifted value of 0 gives -noise
    // and 8388608 gives 0.
    lcg_ = lcg_ * 1664525u + 1013904223u;
    double v = signal_.noise * (static_cast<double>(lcg_ >> 8) / 8388608.0 - 1.0);
    if (on) {
      // The tone's phase from the frame number alone, exact over any length of run.
      const double cycles = std::fmod(static_cast<double>(next_frame_) * signal_.tone_hz / signal_.rate_hz, 1.0);
      v += signal_.amplitude * std::sin(2 * std::numbers::pi * cycles);
    }
    out[n] = static_cast<float>(v);
  }
  return n;
}

// ---------------------------------------------------------------- the picture

bool PictureReader::read(const machine::DisplayAdapter& display, int16_t horz_now, int16_t vert_now,
                         std::vector<uint8_t>& levels) {
  if (horz_now < 0 || horz_now >= line_columns) return false;   // the scroll has not finished
  // Levels painted so far in this line, counted up each column from its bottom row: column 5 with
  // vert_now at 310 makes 5 * 14 + 4 = 74.
  const int painted = horz_now * 14 + (copy_a_bottom - vert_now);
  // A scroll shows only as a count that went down, so reads must come often enough that a new line
  // cannot get as far as position_ unseen. If position_ is 100 and painted 20, levels 100 onward
  // are read 30 rows up, then 0 to 19 in place.
  if (painted < position_) {
    // The line scrolled since the last read: the rest of it is one line up.
    read_line(display, -scroll_rows, position_, levels_per_line, levels);
    ++scrolls_;
    position_ = 0;
  }
  read_line(display, 0, position_, painted, levels);
  position_ = painted;
  return true;
}

void PictureReader::read_line(const machine::DisplayAdapter& display, int row_shift, int from, int to,
                              std::vector<uint8_t>& levels) {
  // Level 31 is column 2, row 3: copy A shows it at column 3, screen row 311, and copy B at column
  // 2, screen row 297. Copy A alone supplies the level; copy B only has to agree with it.
  for (int n = from; n < to; ++n) {
    const int column = n / 14, row = n % 14;
    const bool a = display.pixel(column + 1, copy_a_bottom - row + row_shift) <= darkest_light_index;
    const bool b = display.pixel(column, copy_b_bottom - row + row_shift) <= darkest_light_index;
    copy_mismatches_ += a != b;
    levels.push_back(a ? 1 : 0);
    ++levels_read_;
  }
}

TextChecker::TextChecker(const TextSchedule& schedule, double min_agreement)
    : schedule_(schedule), min_agreement_(min_agreement) {}

void TextChecker::add_levels(const std::vector<uint8_t>& levels) {
  // total_ is never reduced and serves as the number of the next level. Masking it to find the
  // place needs ring_levels to be a power of two.
  for (uint8_t v : levels) ring_[static_cast<size_t>(total_++) & (ring_levels - 1)] = v;
  check_ready();
}

void TextChecker::check_ready() {
  if (!have_origin_) return;
  while (check(next_text_, false)) ++next_text_;
}

// Checks text k if the stream holds all the places it may be found at (or,
// when `must`, as much of them as there is). False when it had to wait.
bool TextChecker::check(int64_t k, bool must) {
  const std::vector<uint8_t>& bits = schedule_.bits(k);
  const auto length = static_cast<int64_t>(bits.size());
  // The number of the level at which the text would start if the receiver added no delay.
  const int64_t predicted = floor_div(schedule_.start_cycles(k) - origin_cycles_, half_pixel_cycles);
  // Until a text has passed, the search covers wide_before half-pixels early to wide_after late,
  // to learn the delay. After that it covers only narrow on either side of the delay found.
  const int64_t lo = locked_ ? locked_offset_ - narrow : -wide_before;
  const int64_t hi = locked_ ? locked_offset_ + narrow : wide_after;
  if (!must && total_ < predicted + hi + length) return false;
  Result r{k, 0.0, 0};
  int64_t best_errors = INT64_MAX;
  for (int64_t d = lo; d <= hi; ++d) {
    const int64_t from = predicted + d;
    // Places that have left the ring, or not come yet, cannot hold the text.
    if (from < 0 || from < total_ - static_cast<int64_t>(ring_levels) || from + length > total_) continue;
    // Counting stops once a place is no better than the best so far, so among equal places the
    // earliest wins.
    int64_t errors = 0;
    for (int64_t n = 0; n < length && errors < best_errors; ++n)
      errors += ring_[static_cast<size_t>(from + n) & (ring_levels - 1)] != bits[static_cast<size_t>(n)];
    if (errors < best_errors) best_errors = errors, r.offset = d;
  }
  // With 200 half-pixels and 3 errors the agreement is 0.985. If no place could be tried it stays
  // 0.
  if (best_errors != INT64_MAX) r.agreement = 1.0 - static_cast<double>(best_errors) / static_cast<double>(length);
  ++checked_;
  worst_ = std::min(worst_, r.agreement);
  if (r.agreement >= min_agreement_) {
    ++passed_;
    // The first text that passes fixes the delay, and later ones do not move it. Slow drift
    // therefore widens the gap between offset_min_ and offset_max_, and a text whose true place
    // lies beyond narrow is no longer found.
    if (!locked_) locked_ = true, locked_offset_ = r.offset;
    offset_min_ = std::min(offset_min_, r.offset);
    offset_max_ = std::max(offset_max_, r.offset);
  } else {
    failures_.push_back(r);
  }
  return true;
}

void TextChecker::finish(int64_t end_cycles) {
  // A text whose last half-pixel was sent 2 s before the end has been painted by then.
  const int64_t settle_cycles = machine::cycles_from_seconds(2.0);
  if (!have_origin_) {
    // Without an origin no level can be placed, so the first text is reported as failed if it had
    // time to be painted. Texts that ended too late are not judged.
    if (schedule_.end_cycles(0) + settle_cycles <= end_cycles) failures_.push_back({0, 0.0, 0});
    return;
  }
  while (schedule_.end_cycles(next_text_) + settle_cycles <= end_cycles) check(next_text_++, true);
}

// ---------------------------------------------------------------- the run

namespace {

// Reads the picture at regular machine times, and presses Escape at the end.
class ReceiveProbe : public machine::KeySource {
 public:
  ReceiveProbe(machine::Pc& pc, TextSchedule& schedule, TextChecker& checker, const ReceiveOptions& options,
               ReceiveFigures& figures, host_memory::Trace& memory)
      : pc_(pc),
        schedule_(schedule),
        checker_(checker),
        phase_cycles_(options.phase_cycles),
        figures_(figures),
        interval_cycles_(machine::cycles_from_seconds(options.probe_s)),
        escape_cycles_(machine::cycles_from_seconds(options.hours * 3600.0)),
        memory_(memory),
        next_cycles_(std::min(first_read_cycles, escape_cycles_)) {}

  // Gives the time of the next wanted read, whether or not a key will come of it; nothing once
  // Escape has been sent.
  std::optional<int64_t> next_key_cycles() const override {
    if (done_) return std::nullopt;
    return next_cycles_;
  }
  bool exhausted() const override { return done_; }

  machine::DueKeys take_due(int64_t now_cycles, size_t) override {
    machine::DueKeys due;
    if (done_ || now_cycles < next_cycles_) return due;
    // Neither a missing origin nor an unfinished scroll loses anything: the read is tried again 1
    // ms later, and position_ still marks where it left off.
    if (!origin_set_ && !find_origin()) {
      next_cycles_ = now_cycles + retry_cycles;
      return due;
    }
    if (!reader_.read(pc_.display(), horz, vert, levels_)) {
      next_cycles_ = now_cycles + retry_cycles;
      return due;
    }
    checker_.add_levels(levels_);
    levels_.clear();
    // The mask gives the distance across the ring's end too: outbuf 10 and inbuf 4090 make 16
    // samples.
    figures_.max_ring_lag = std::max(figures_.max_ring_lag, (outbuf - inbuf) & ring_mask);
    memory_.take_due(machine::seconds_from_cycles(now_cycles));
    // Reached only after a successful read, so the last levels are with the checker before Escape
    // is pressed.
    if (now_cycles >= escape_cycles_) {
      due.codes.push_back(key_escape);
      done_ = true;
      return due;
    }
    // Steps from the time the read was due, so a late call does not push back the ones after it.
    // The limit makes the final read fall due at the end of the run.
    next_cycles_ = std::min(next_cycles_ + interval_cycles_, escape_cycles_);
    return due;
  }

  const PictureReader& reader() const { return reader_; }

 private:
  static constexpr int64_t retry_cycles = machine::pit_input_hz / 1000;   // 1 ms
  // Well after start-up has taken the timer, well before the first text.
  static constexpr int64_t first_read_cycles = 3 * machine::pit_input_hz;

  // Sample n was taken n timer periods before the next one is due: the
  // levels' grid starts at sample 0. The texts are put on it before the
  // audio of the first one has been made.
  bool find_origin() {
    const uint64_t taken = pc_.sound_card()->dsp_samples();
    const int64_t period = pc_.pit().counter0_period_cycles();
    // Until samples are being taken at the expected timer period, the sum below would give a wrong
    // origin. Nothing has been changed yet, so the caller can simply try again.
    if (taken == 0 || period != hell_text::timer_period_cycles) return false;
    // With 5 samples taken, a period of 100 and the next one due at 1000, sample 0 belongs at 500.
    const int64_t origin = pc_.pit().next_irq0_cycles() - static_cast<int64_t>(taken) * period;
    schedule_.align(origin, phase_cycles_);
    checker_.set_origin(origin);
    origin_set_ = true;
    return true;
  }

  machine::Pc& pc_;
  TextSchedule& schedule_;
  TextChecker& checker_;
  int64_t phase_cycles_;
  ReceiveFigures& figures_;
  PictureReader reader_;
  std::vector<uint8_t> levels_;
  int64_t interval_cycles_;
  int64_t escape_cycles_;
  host_memory::Trace& memory_;
  int64_t next_cycles_;
  bool origin_set_ = false;
  bool done_ = false;
};

const std::vector<std::string> receive_texts = {
    "CQ CQ DE Q9ZZX Q9ZZX K",
    "RYRY 73 599 FELD HELL",
    "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789",
    "?!/.,:;+-=()<>@#$%&*'\"[]{}|_~^`",
};

}  // namespace

ReceiveFigures run_receive_soak(const ReceiveOptions& options) {
  ReceiveFigures f;
  const auto host_from = std::chrono::steady_clock::now();
  const test_support::ScratchDir station("feldhell_soak_rx", test_support::ScratchDir::Station::set);
  machine::PcConfig config = station.config();
  config.bios_start_ticks = options.bios_start_ticks;
  machine::Pc m(config);

  TextSchedule schedule = TextSchedule::every(options.first_text_s, options.text_period_s, receive_texts);
  const int64_t end_cycles = machine::cycles_from_seconds(options.hours * 3600.0);
  // The audio goes on a little past the end: the run ends by Escape, never for want of input.
  m.connect_audio_source(
      std::make_unique<NoisyHellSource>(schedule, end_cycles + machine::cycles_from_seconds(10.0), options.signal));
  TextChecker checker(schedule, options.min_agreement);
  host_memory::Trace memory(0.0, options.hours * 3600.0);
  ReceiveProbe probe(m, schedule, checker, options, f, memory);
  m.add_key_source(probe);

  const machine::Pc::RunResult result = m.run([] {
    program_load();
    return program_main();
  });
  // Judges the texts still waiting for later levels, so it must come before the checker's counts
  // are copied below.
  checker.finish(end_cycles);

  f.host_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - host_from).count();
  f.machine_s = machine::seconds_from_cycles(m.core().now_cycles());
  f.exit_status = result.exit_status;
  f.ended_by = machine::end_reason_name(result.ended_by);
  memory.take_last(f.machine_s);
  f.memory = memory.samples();
  f.bios_start_ticks = options.bios_start_ticks % machine::Bios::ticks_per_day;
  f.bios_end_ticks = m.bios().tick_count();
  f.bios_ticks_counted = m.bios().timer_interrupts();
  f.midnight_passed = m.bios().midnight_passed();
  f.dsp_samples = m.sound_card()->dsp_samples();
  // 10000 samples make 2 full wraps and leave the write index at 1808.
  f.ring_wraps = f.dsp_samples / ring_size;
  f.outbuf_end = outbuf;
  f.levels_read = probe.reader().levels_read();
  f.scrolls = probe.reader().scrolls_seen();
  f.copy_mismatches = probe.reader().copy_mismatches();
  f.texts_checked = checker.texts_checked();
  f.texts_passed = checker.texts_passed();
  f.worst_agreement = checker.worst_agreement();
  f.offset_min = checker.offset_min();
  f.offset_max = checker.offset_max();

  auto glitch = [&f](std::string what) { f.glitches.push_back(std::move(what)); };
  if (result.ended_by != machine::EndReason::program || result.exit_status != 0)
    glitch(format("the run ended by %s with status %d%s%s", f.ended_by.c_str(), f.exit_status,
                  result.message.empty() ? "" : ": ", result.message.c_str()));
  for (const TextChecker::Result& t : checker.failures())
    glitch(format("text %lld (\"%s\", sent at %.1f s): %.1f%% of its half-pixels read back", static_cast<long long>(t.text),
                  schedule.text(t.text).c_str(), machine::seconds_from_cycles(schedule.start_cycles(t.text)),
                  100.0 * t.agreement));
  if (f.texts_checked == 0) glitch("no text was sent and checked");
  if (f.copy_mismatches != 0)
    glitch(format("%llu levels differ between the picture's two copies", static_cast<unsigned long long>(f.copy_mismatches)));
  // The BIOS counted every system tick of the run, its day rolled over when it
  // had to, and its count is what the start and the ticks give.
  const double ticks_expected = f.machine_s * static_cast<double>(machine::pit_input_hz) / 65536.0;
  // The system timer ticks about 18.2 times a second, some 65543 times an hour. Two ticks either
  // way are allowed for the start and end of the run.
  if (std::fabs(static_cast<double>(f.bios_ticks_counted) - ticks_expected) > 2.0)
    glitch(format("the BIOS counted %llu ticks in %.1f s, not about %.0f",
                  static_cast<unsigned long long>(f.bios_ticks_counted), f.machine_s, ticks_expected));
  // With a day of 1000 ticks, a start of 990 and 30 counted, the flag must be set and the final
  // count must be 20.
  const bool crosses_midnight = f.bios_start_ticks + f.bios_ticks_counted >= machine::Bios::ticks_per_day;
  if (f.midnight_passed != crosses_midnight)
    glitch(format("the BIOS's midnight flag is %s after %llu ticks from %u", f.midnight_passed ? "set" : "clear",
                  static_cast<unsigned long long>(f.bios_ticks_counted), f.bios_start_ticks));
  if (f.bios_end_ticks != (f.bios_start_ticks + f.bios_ticks_counted) % machine::Bios::ticks_per_day)
    glitch(format("the BIOS's tick count is %u, not its start %u and %llu ticks a day round", f.bios_end_ticks,
                  f.bios_start_ticks, static_cast<unsigned long long>(f.bios_ticks_counted)));
  // The producer's index is the count of samples taken, modulo the ring.
  if (f.outbuf_end != static_cast<int16_t>(f.dsp_samples & ring_mask))
    glitch(format("the sample ring's write index is %d after %llu samples", f.outbuf_end,
                  static_cast<unsigned long long>(f.dsp_samples)));
  // The lag is masked and cannot exceed 4095, so an overrun would look like a small lag. The limit
  // of 3840 therefore lies short of a full ring.
  if (f.max_ring_lag >= ring_size - 256) glitch(format("the receive loop fell %d samples behind", f.max_ring_lag));
  return f;
}

}  // namespace soak
