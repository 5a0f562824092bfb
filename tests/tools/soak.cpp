// feldhell_soak: long runs of the program on the machine in fast mode, with
// the figures they give and the glitches they find.
//   feldhell_soak [--rx-hours H] [--tx-hours H] [--midnight-at S]
//                 [--require-wraps] [--memory-growth-kib N]
// Reception (default 24 h): generated noise with a Feld Hell text every few
// minutes, every text read back from the picture. Transmission (default 1 h):
// the transmit screen with text typed all the time, the card's output measured
// as it comes. 0 hours leaves a run out. --midnight-at sets the BIOS's time of
// day at power-on so that midnight comes after S seconds of reception
// (default: half-way). --require-wraps makes a counter that did not wrap (the
// BIOS's day, the sample ring, the half-pixel queue's counts) a failure;
// --memory-growth-kib, a peak resident memory that grew by more than N KiB
// over the second half of a run.
// Exit status 0 when no glitch was found, 1 when one was, 2 for bad usage.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host_memory.h"
#include "machine/core/clock.h"
#include "machine/devices/bios/bios.h"
#include "soak_receive.h"
#include "soak_transmit.h"

namespace {

const char* const program_name = "feldhell_soak";
constexpr double bios_tick_s = 65536.0 / static_cast<double>(machine::pit_input_hz);

struct Options {
  double rx_hours = 24;
  double tx_hours = 1;
  double midnight_at_s = -1;   // negative: half-way through reception
  bool require_wraps = false;
  double memory_growth_kib = -1;   // negative: not checked
};

int usage() {
  std::fprintf(stderr,
               "usage: %s [--rx-hours H] [--tx-hours H] [--midnight-at SECONDS] [--require-wraps] "
               "[--memory-growth-kib N]\n",
               program_name);
  return 2;
}

bool parse_number(const char* text, double& value) {
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text, &end);
  if (errno != 0 || end == text || *end != '\0' || !std::isfinite(v) || v < 0) return false;
  value = v;
  return true;
}

bool parse(int argc, char** argv, Options& o) {
  for (int n = 1; n < argc; ++n) {
    const std::string arg = argv[n];
    double* number = nullptr;
    if (arg == "--rx-hours") number = &o.rx_hours;
    else if (arg == "--tx-hours") number = &o.tx_hours;
    else if (arg == "--midnight-at") number = &o.midnight_at_s;
    else if (arg == "--memory-growth-kib") number = &o.memory_growth_kib;
    else if (arg == "--require-wraps") o.require_wraps = true;
    else return false;
    if (number && (++n >= argc || !parse_number(argv[n], *number))) return false;
  }
  // Beyond a year of machine time the counts of cycles lose nothing, but nobody waits for it.
  return o.rx_hours <= 24 * 365 && o.tx_hours <= 24 * 365;
}

std::string time_of_day(uint32_t ticks) {
  const auto s = static_cast<long>(std::floor(static_cast<double>(ticks) * bios_tick_s));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  return buf;
}

unsigned long long kib(uint64_t n) { return static_cast<unsigned long long>(n); }

// The memory figures: near the start (the first tenth), half-way and at the
// end; the growth of the peak over the second half.
double print_memory(const std::vector<host_memory::Sample>& m) {
  if (m.empty()) return 0;
  const host_memory::Sample& first = m.front();
  const host_memory::Sample& half = m[(m.size() - 1) / 2];
  const host_memory::Sample& last = m.back();
  std::printf("  memory: resident %llu KiB (peak %llu) at %.0f s, %llu KiB (peak %llu) at %.0f s, "
              "%llu KiB (peak %llu) at the end\n",
              kib(first.resident.now_kib), kib(first.resident.peak_kib), first.machine_s, kib(half.resident.now_kib),
              kib(half.resident.peak_kib), half.machine_s, kib(last.resident.now_kib), kib(last.resident.peak_kib));
  std::printf("  memory: peak at each tenth of the run, KiB:");
  for (const host_memory::Sample& s : m) std::printf(" %llu", kib(s.resident.peak_kib));
  std::printf("\n");
  return static_cast<double>(last.resident.peak_kib) - static_cast<double>(half.resident.peak_kib);
}

void print_glitches(const std::vector<std::string>& glitches) {
  if (glitches.empty()) {
    std::printf("  glitches: none\n");
    return;
  }
  std::printf("  glitches: %zu\n", glitches.size());
  for (const std::string& g : glitches) std::printf("    %s\n", g.c_str());
}

bool receive(const Options& o) {
  soak::ReceiveOptions ro;
  ro.hours = o.rx_hours;
  const double midnight_s = o.midnight_at_s >= 0 ? o.midnight_at_s : o.rx_hours * 3600.0 / 2;
  const auto before_midnight = static_cast<uint32_t>(std::max<long long>(1, std::llround(midnight_s / bios_tick_s)));
  ro.bios_start_ticks = before_midnight >= machine::Bios::ticks_per_day ? 0 : machine::Bios::ticks_per_day - before_midnight;
  soak::ReceiveFigures f = soak::run_receive_soak(ro);

  std::printf("receive: %.2f h of machine time in %.1f s of host time (%.3f machine-hours a host-second, %.0f times "
              "real time); ended by %s, status %d\n",
              f.machine_s / 3600, f.host_s, f.host_s > 0 ? f.machine_s / 3600 / f.host_s : 0.0,
              f.host_s > 0 ? f.machine_s / f.host_s : 0.0, f.ended_by.c_str(), f.exit_status);
  const double growth_kib = print_memory(f.memory);
  std::printf("  BIOS day: started at %s (tick %u), %llu ticks counted, midnight %s, now %s (tick %u)\n",
              time_of_day(f.bios_start_ticks).c_str(), f.bios_start_ticks,
              static_cast<unsigned long long>(f.bios_ticks_counted), f.midnight_passed ? "passed (flag set)" : "not passed",
              time_of_day(f.bios_end_ticks).c_str(), f.bios_end_ticks);
  std::printf("  sample ring: %llu samples, its indices wrapped %llu times, write index %d at the end; "
              "at most %d samples waiting\n",
              static_cast<unsigned long long>(f.dsp_samples), static_cast<unsigned long long>(f.ring_wraps), f.outbuf_end,
              f.max_ring_lag);
  std::printf("  picture: %llu levels read over %llu scrolls, %llu differing between the copies\n",
              static_cast<unsigned long long>(f.levels_read), static_cast<unsigned long long>(f.scrolls),
              static_cast<unsigned long long>(f.copy_mismatches));
  std::printf("  texts: %llu of %llu read back (the worst with %.1f%% of its half-pixels), "
              "found %lld..%lld half-pixels after they were sent\n",
              static_cast<unsigned long long>(f.texts_passed), static_cast<unsigned long long>(f.texts_checked),
              100.0 * f.worst_agreement, static_cast<long long>(f.offset_min), static_cast<long long>(f.offset_max));
  if (o.require_wraps) {
    if (!f.midnight_passed) f.glitches.push_back("the BIOS's day did not pass midnight");
    if (f.ring_wraps == 0) f.glitches.push_back("the sample ring's indices did not wrap");
  }
  if (o.memory_growth_kib >= 0 && growth_kib > o.memory_growth_kib)
    f.glitches.push_back("the peak resident memory grew by " + std::to_string(static_cast<long long>(growth_kib)) +
                         " KiB over the second half");
  print_glitches(f.glitches);
  return f.glitches.empty();
}

bool transmit(const Options& o) {
  soak::TransmitOptions to;
  to.hours = o.tx_hours;
  soak::TransmitFigures f = soak::run_transmit_soak(to);

  std::printf("transmit: %.2f h with the screen open (%.2f h in all) in %.1f s of host time (%.0f times real time); "
              "ended by %s, status %d\n",
              f.transmit_s / 3600, f.machine_s / 3600, f.host_s, f.host_s > 0 ? f.machine_s / f.host_s : 0.0,
              f.ended_by.c_str(), f.exit_status);
  const double growth_kib = print_memory(f.memory);
  std::printf("  typing: a key every %.3f s, %llu typed, %llu dropped, %llu left the text, %zu still in it at the close\n",
              f.pace_s, static_cast<unsigned long long>(f.keys_typed), static_cast<unsigned long long>(f.keys_dropped),
              static_cast<unsigned long long>(f.chars_left), f.text_left_at_close);
  std::printf("  half-pixel queue: %llu queued (lacount wrapped %llu times), %llu sent (lbcount wrapped %llu times)\n",
              static_cast<unsigned long long>(f.half_pixels_queued), static_cast<unsigned long long>(f.lacount_wraps),
              static_cast<unsigned long long>(f.half_pixels_sent), static_cast<unsigned long long>(f.lbcount_wraps));
  std::printf("  edges: %llu, %llu off the grid; rising ones %+.3f..%+.3f ms, falling ones %+.3f..%+.3f ms "
              "from the first of their kind\n",
              static_cast<unsigned long long>(f.edges), static_cast<unsigned long long>(f.edges_off_grid), f.rising_ms[0],
              f.rising_ms[1], f.falling_ms[0], f.falling_ms[1]);
  std::printf("  half-pixels: %llu runs compared, %llu not the font's, %llu idle spaces between characters; "
              "%llu inked heard, %llu in the font\n",
              static_cast<unsigned long long>(f.runs_compared), static_cast<unsigned long long>(f.runs_wrong),
              static_cast<unsigned long long>(f.idle_spaces), static_cast<unsigned long long>(f.ink_heard),
              static_cast<unsigned long long>(f.ink_expected));
  if (o.require_wraps) {
    if (f.lacount_wraps == 0) f.glitches.push_back("lacount did not wrap");
    if (f.lbcount_wraps == 0) f.glitches.push_back("lbcount did not wrap");
  }
  if (o.memory_growth_kib >= 0 && growth_kib > o.memory_growth_kib)
    f.glitches.push_back("the peak resident memory grew by " + std::to_string(static_cast<long long>(growth_kib)) +
                         " KiB over the second half");
  print_glitches(f.glitches);
  return f.glitches.empty();
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, o)) return usage();
  bool ok = true;
  if (o.rx_hours > 0) ok = receive(o) && ok;
  std::fflush(stdout);
  if (o.tx_hours > 0) ok = transmit(o) && ok;
  return ok ? 0 : 1;
}
