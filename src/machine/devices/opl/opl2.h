#pragma once
// The FM synthesizer (OPL2-compatible) at 0x388/0x389: the address and data
// ports, the register file, the two timers and the status flags, advancing
// with machine time so that detection by the timers works as on the chip.
//
// The sound comes from a cycle-accurate OPL3 core kept in OPL2 mode (the
// OPL3 NEW bit is never set), run at the chip's own output rate of
// 3579545 / 72 Hz. Sample k belongs to machine time k * 72 * 1193181 / 3579545
// cycles; before a register write at time t is applied, every sample whose
// time is < t has been rendered, so a write takes effect at the output sample
// of its machine time. Silences and stretches that repeat are rendered
// without running the core sample by sample, to the same samples and the same
// core state (fm_fast_path.h).
//
// The core (and its library) starts at the chip's first real use: until a
// sample is rendered for a listener (or more writes come than a start-up
// makes), register writes are kept in their order and given to the freshly
// reset core then, which leaves it exactly as taking them one by one would
// have (nothing is rendered in between), so a run that only receives never
// loads the library.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "machine/core/port_bus.h"

namespace machine {

class FmFastPath;

// Where the synthesizer's output goes: the card's output path, which renders
// it (render_until) and receives it mono (the chip's left output; in OPL2 mode
// both outputs carry the same mix), 16-bit, at Opl2::rate_hz.
class FmAudioConsumer {
 public:
  virtual ~FmAudioConsumer() = default;
  // A register is about to change at now_cycles: render everything before it first.
  virtual void fm_output_due(int64_t now_cycles) = 0;
  virtual void fm_audio(const int16_t* samples, size_t frames) = 0;
};

class Opl2 : public PortDevice {
 public:
  static constexpr uint16_t address_port = 0x388;   // write: register number; read: status
  static constexpr uint16_t data_port = 0x389;

  // Status byte:
  //   x------- IRQ: a timer flag is set
  //   -x------ timer 1 expired
  //   --x----- timer 2 expired
  static constexpr uint8_t status_irq = 0x80;
  static constexpr uint8_t status_timer1 = 0x40;
  static constexpr uint8_t status_timer2 = 0x20;

  // The chip's master clock and its clocks per output sample.
  static constexpr int64_t chip_clock_hz = 3579545;
  static constexpr int64_t clocks_per_sample = 72;
  static constexpr double rate_hz = static_cast<double>(chip_clock_hz) / clocks_per_sample;

  Opl2();
  ~Opl2() override;
  uint8_t read_port(uint16_t port, int64_t now_cycles) override;
  void write_port(uint16_t port, uint8_t value, int64_t now_cycles) override;
  // Claims the two ports, each with its own entries (the program polls the
  // status some forty times a register write).
  void attach_to(PortBus& bus);

  uint8_t reg(uint8_t index) const { return regs_[index]; }
  uint8_t selected_register() const { return address_; }
  uint64_t register_writes() const { return register_writes_; }

  // ---- sound ----
  // Where rendered samples go (nullptr: rendered into nothing).
  void set_consumer(FmAudioConsumer* consumer) { consumer_ = consumer; }
  // Renders every sample whose machine time is < t_cycles.
  void render_until(int64_t t_cycles);
  int64_t samples_rendered() const { return samples_rendered_; }
  // Fast rendering (on by default; off: every sample goes through the core).
  // While every operator is keyed off and at rest, samples come from a
  // fast-forward; a stretch between two writes that starts from a state the
  // core has rendered the same stretch from before is replayed. Either leaves
  // the core exactly as running it would.
  void set_fast_rendering(bool on);
  // The replay of a held tone alone, on by default (off: the fast paths as
  // they were before it, to compare with).
  void set_tone_replay(bool on);
  int64_t samples_fast_forwarded() const;
  int64_t samples_replayed() const;
  // The core's chip state (an opl3_chip), for comparing two renderings
  // (which starts the core).
  const void* core_state() const;
  bool core_started() const { return core_ != nullptr; }
  // The number of samples whose machine time is < t_cycles (the index of the
  // first sample at or after t).
  static int64_t samples_before(int64_t t_cycles);
  // The machine time of sample k, rounded down to a whole cycle.
  static int64_t sample_time_cycles(int64_t k);

 private:
  // Timer 1 counts in 80 us steps, timer 2 in 320 us steps.
  static constexpr int64_t timer1_step_ns = 80000;
  static constexpr int64_t timer2_step_ns = 320000;
  // Samples asked of the fast path at a time.
  static constexpr size_t render_chunk = 8192;
  // Register writes kept for a core not yet started, at most (the program's
  // start-up makes some 330); the core starts with the next.
  static constexpr size_t max_kept_writes = 1024;

  struct Core;

  uint8_t read_status(int64_t now_cycles);
  void write_address(uint8_t value, int64_t) { address_ = value; }
  void write_data(uint8_t value, int64_t now_cycles) { write_register(address_, value, now_cycles); }
  void update_timers(int64_t now_cycles);
  void write_register(uint8_t index, uint8_t value, int64_t now_cycles);
  void apply_to_core(uint8_t index, uint8_t value);
  // The core, started (reset, and given the writes kept) on first use.
  Core& core() const;

  std::array<uint8_t, 256> regs_{};
  std::array<bool, 256> written_{};   // regs_ holds a value the core was given
  uint8_t address_ = 0;
  uint8_t status_ = 0;
  bool timer1_running_ = false, timer2_running_ = false;
  int64_t timer1_expires_cycles_ = 0, timer2_expires_cycles_ = 0;
  uint64_t register_writes_ = 0;

  // Started on first use (core()), which core_state() may make.
  mutable std::unique_ptr<Core> core_;
  mutable std::vector<std::array<uint8_t, 2>> kept_writes_;   // for the core to be started
  FmAudioConsumer* consumer_ = nullptr;
  int64_t samples_rendered_ = 0;
  std::unique_ptr<FmFastPath> fast_path_;
  std::vector<int16_t> chunk_;
};

}  // namespace machine
