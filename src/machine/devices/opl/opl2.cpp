#include "machine/devices/opl/opl2.h"

#include <algorithm>

#include "machine/core/clock.h"
#include "machine/devices/opl/fm_core.h"
#include "machine/devices/opl/fm_core_library.h"
#include "machine/devices/opl/fm_fast_path.h"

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

Opl2::Opl2() : fast_path_(std::make_unique<FmFastPath>()), chunk_(render_chunk) {}

Opl2::~Opl2() = default;

Opl2::Core& Opl2::core() const {
  if (!core_) {
    const FmCoreLibrary& library = fm_core_library();
    core_ = std::make_unique<Core>();
    library.reset(&core_->chip, static_cast<Bit32u>(rate_hz + 0.5));
    for (const auto& [index, value] : kept_writes_) library.write_reg(&core_->chip, index, value);
    kept_writes_ = {};
  }
  return *core_;
}

const void* Opl2::core_state() const { return &core().chip; }

void Opl2::set_fast_rendering(bool on) { fast_path_->set_enabled(on); }
void Opl2::set_tone_replay(bool on) { fast_path_->set_tone_replay(on); }
int64_t Opl2::samples_fast_forwarded() const { return fast_path_->samples_fast_forwarded(); }
int64_t Opl2::samples_replayed() const { return fast_path_->samples_replayed(); }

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
  while (samples_rendered_ < target) {
    const size_t n = static_cast<size_t>(std::min<int64_t>(target - samples_rendered_, render_chunk));
    fast_path_->render(core().chip, chunk_.data(), n);
    samples_rendered_ += static_cast<int64_t>(n);
    consumer_->fm_audio(chunk_.data(), n);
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

uint8_t Opl2::read_status(int64_t now_cycles) {
  update_timers(now_cycles);
  return status_ | 0x06;   // the OPL2 reads its two unused low status bits as set
}

uint8_t Opl2::read_port(uint16_t port, int64_t now_cycles) {
  return port == address_port ? read_status(now_cycles) : 0xFF;
}

void Opl2::write_port(uint16_t port, uint8_t value, int64_t now_cycles) {
  if (port == address_port)
    write_address(value, now_cycles);
  else
    write_data(value, now_cycles);
}

void Opl2::attach_to(PortBus& bus) {
  bus.attach_port(address_port, this, &port_reader<Opl2, &Opl2::read_status>,
                  &port_writer<Opl2, &Opl2::write_address>);
  bus.attach_port(data_port, this, nullptr, &port_writer<Opl2, &Opl2::write_data>);
}

void Opl2::apply_to_core(uint8_t index, uint8_t value) {
  // The OPL2 has four waveforms, and plays a sine on every operator until
  // register 1 enables the selection.
  if (is_waveform_register(index))
    value = (regs_[1] & wave_select_enable) ? static_cast<uint8_t>(value & 0x03) : 0;
  if (core_ || kept_writes_.size() == max_kept_writes)
    fm_core_library().write_reg(&core().chip, index, value);
  else
    kept_writes_.push_back({index, value});
  fast_path_->registers_written();
}

void Opl2::write_register(uint8_t index, uint8_t value, int64_t now_cycles) {
  update_timers(now_cycles);
  // A register written again with the value it holds changes nothing in the
  // core (its writes set fields from the registers' values), so
  // the output need not be brought up to it first: the program writes the
  // key-off at every blank half-pixel and four unchanged voice registers at
  // every key-on. The timer control acts on every write.
  if (index != 4 && written_[index] && regs_[index] == value) {
    ++register_writes_;
    return;
  }
  written_[index] = true;
  // The one exception: the note select (register 8) acts on the key scale of
  // a channel only at its next F-number write, which it makes a change.
  if (index == 8)
    for (int r = 0xA0; r <= 0xB8; ++r) written_[r] = false;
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
