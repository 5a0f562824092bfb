#include "machine/devices/opl/opl2.h"

#include <algorithm>

#include "machine/core/clock.h"
#include "machine/devices/opl/fm_segment_cache.h"
#include "machine/devices/opl/fm_silence.h"

extern "C" {
#include <adplug/nukedopl.h>
}

namespace machine {

namespace {
int64_t cycles_from_ns(int64_t ns) { return ns * pit_input_hz / 1000000000; }

// Sample k is at k * sample_num / sample_den machine cycles.
constexpr __int128 sample_num = static_cast<__int128>(Opl2::clocks_per_sample) * pit_input_hz;
constexpr __int128 sample_den = Opl2::chip_clock_hz;

// Register 1:
//   --x----- waveform select enable: without it every operator plays a sine
constexpr uint8_t wave_select_enable = 0x20;
bool is_waveform_register(uint8_t index) {
  const uint8_t slot = index - 0xE0;
  return index >= 0xE0 && index <= 0xF5 && (slot & 7) < 6;
}
}  // namespace

struct Opl2::Core {
  opl3_chip chip;
};

Opl2::Opl2() : core_(std::make_unique<Core>()), cache_(std::make_unique<FmSegmentCache>()) {
  OPL3_Reset(&core_->chip, static_cast<Bit32u>(rate_hz + 0.5));
}

Opl2::~Opl2() = default;

const void* Opl2::core_state() const { return &core_->chip; }

int64_t Opl2::samples_before(int64_t t_cycles) {
  if (t_cycles <= 0) return 0;
  // The smallest k with k * num / den >= t: ceil(t * den / num).
  const __int128 scaled = static_cast<__int128>(t_cycles) * sample_den;
  return static_cast<int64_t>((scaled + sample_num - 1) / sample_num);
}

int64_t Opl2::sample_time_cycles(int64_t k) {
  return static_cast<int64_t>(static_cast<__int128>(k) * sample_num / sample_den);
}

void Opl2::render_until(int64_t t_cycles) {
  const int64_t target = samples_before(t_cycles);
  if (!consumer_) {   // nobody listens: keep the sample clock, spare the synthesis
    samples_rendered_ = std::max(samples_rendered_, target);
    return;
  }
  int16_t block[render_block];
  Bit16s frame[2];
  opl3_chip& chip = core_->chip;
  // Sounding stretches up to the sample before the target, by replay when they can.
  for (int64_t stretch = target - samples_rendered_ - 1;
       fast_forward_ && stretch >= static_cast<int64_t>(FmSegmentCache::min_samples) && !fm_chip_silent(chip);) {
    segment_.resize(static_cast<size_t>(std::min<int64_t>(stretch, FmSegmentCache::max_samples)));
    const uint64_t hits = cache_->hits(), fast = cache_->fast_forwarded();
    if (!cache_->render(chip, segment_.data(), segment_.size())) break;
    const auto n = static_cast<int64_t>(segment_.size());
    if (cache_->hits() != hits) samples_replayed_ += n;
    samples_fast_forwarded_ += static_cast<int64_t>(cache_->fast_forwarded() - fast);
    for (size_t at = 0; at < segment_.size(); at += render_block)
      consumer_->fm_audio(segment_.data() + at, std::min(render_block, segment_.size() - at));
    samples_rendered_ += n;
    stretch -= n;
  }
  while (samples_rendered_ < target) {
    const size_t n = static_cast<size_t>(std::min<int64_t>(target - samples_rendered_, render_block));
    for (size_t i = 0; i < n;) {
      // The last sample of a render always goes through the core, which then
      // leaves the envelope outputs the fast-forward does not keep.
      const int64_t left_after = target - samples_rendered_ - static_cast<int64_t>(i) - 1;
      if (fast_forward_ && left_after > 0) {
        const size_t k = fm_silence_run(chip, block + i, std::min<size_t>(n - i, static_cast<size_t>(left_after)));
        samples_fast_forwarded_ += static_cast<int64_t>(k);
        i += k;
        if (k > 0) continue;
      }
      OPL3_Generate(&chip, frame);
      block[i++] = frame[0];
    }
    samples_rendered_ += static_cast<int64_t>(n);
    if (consumer_) consumer_->fm_audio(block, n);
  }
}

void Opl2::update_timers(int64_t now_cycles) {
  const uint8_t control = regs_[4];
  if (timer1_running_ && now_cycles >= timer1_expires_cycles_) {
    if (!(control & 0x40)) status_ |= status_timer1 | status_irq;
    // The timer reloads from its preset and runs on.
    const int64_t period = cycles_from_ns((256 - regs_[2]) * timer1_step_ns);
    while (timer1_expires_cycles_ <= now_cycles) timer1_expires_cycles_ += period > 0 ? period : 1;
  }
  if (timer2_running_ && now_cycles >= timer2_expires_cycles_) {
    if (!(control & 0x20)) status_ |= status_timer2 | status_irq;
    const int64_t period = cycles_from_ns((256 - regs_[3]) * timer2_step_ns);
    while (timer2_expires_cycles_ <= now_cycles) timer2_expires_cycles_ += period > 0 ? period : 1;
  }
}

uint8_t Opl2::read_port(uint16_t port, int64_t now_cycles) {
  if (port != address_port) return 0xFF;
  update_timers(now_cycles);
  return status_ | 0x06;   // the OPL2 reads its two unused low status bits as set
}

void Opl2::write_port(uint16_t port, uint8_t value, int64_t now_cycles) {
  if (port == address_port) {
    address_ = value;
    return;
  }
  write_register(address_, value, now_cycles);
}

void Opl2::apply_to_core(uint8_t index, uint8_t value) {
  // The OPL2 has four waveforms, and plays a sine on every operator until
  // register 1 enables the selection.
  if (is_waveform_register(index))
    value = (regs_[1] & wave_select_enable) ? static_cast<uint8_t>(value & 0x03) : 0;
  OPL3_WriteReg(&core_->chip, index, value);
}

void Opl2::write_register(uint8_t index, uint8_t value, int64_t now_cycles) {
  update_timers(now_cycles);
  // Every sample before the write is made with the registers as they were.
  if (consumer_)
    consumer_->fm_output_due(now_cycles);
  else
    render_until(now_cycles);
  ++register_writes_;
  if (index == 4) {
    // Register 4, timer control:
    //   x------- reset the flags (the other bits are ignored)
    //   -x------ mask timer 1
    //   --x----- mask timer 2
    //   ------x- start timer 2
    //   -------x start timer 1
    if (value & 0x80) {
      status_ = 0;
      return;
    }
    regs_[4] = value;
    const bool start1 = value & 0x01, start2 = value & 0x02;
    if (start1 && !timer1_running_)
      timer1_expires_cycles_ = now_cycles + cycles_from_ns((256 - regs_[2]) * timer1_step_ns);
    if (start2 && !timer2_running_)
      timer2_expires_cycles_ = now_cycles + cycles_from_ns((256 - regs_[3]) * timer2_step_ns);
    timer1_running_ = start1;
    timer2_running_ = start2;
    return;
  }
  const bool wave_select_changed = index == 1 && ((regs_[1] ^ value) & wave_select_enable);
  regs_[index] = value;
  if (index == 2 || index == 3) return;   // timer presets: our own layer keeps the timers
  apply_to_core(index, value);
  if (wave_select_changed)
    for (int r = 0xE0; r <= 0xF5; ++r)
      if (is_waveform_register(static_cast<uint8_t>(r))) apply_to_core(static_cast<uint8_t>(r), regs_[r]);
}

}  // namespace machine
