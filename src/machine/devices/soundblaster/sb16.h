#pragma once
// A Sound Blaster 16 at a configurable base port: the DSP in direct mode
// (reset, status bits, command 0x20 for one 8-bit input sample) and the
// mixer's register file. What the mixer does to the audio lives with the
// analogue input and output paths, which read the register file.
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/core/device_interfaces.h"
#include "machine/core/port_bus.h"
#include "machine/devices/soundblaster/made_ahead_conversions.h"

namespace machine {

// Offsets from the card's base port.
inline constexpr uint16_t sb_fm_status_offset = 0x0;
inline constexpr uint16_t sb_mixer_address_offset = 0x4;
inline constexpr uint16_t sb_mixer_data_offset = 0x5;
inline constexpr uint16_t sb_dsp_reset_offset = 0x6;
inline constexpr uint16_t sb_dsp_read_data_offset = 0xA;
inline constexpr uint16_t sb_dsp_write_offset = 0xC;        // write: command/data; read: write status
inline constexpr uint16_t sb_dsp_read_status_offset = 0xE;  // bit 7: a byte waits at read data

// Mixer registers (index written to the address port, value at the data port).
// Levels are 5 bits in bits 7..3: 0 = -62 dB .. 31 = 0 dB in 2 dB steps.
inline constexpr uint8_t mixer_reset = 0x00;   // any write restores the power-on values
inline constexpr uint8_t mixer_master_left = 0x30;
inline constexpr uint8_t mixer_master_right = 0x31;
inline constexpr uint8_t mixer_voice_left = 0x32;
inline constexpr uint8_t mixer_voice_right = 0x33;
inline constexpr uint8_t mixer_fm_left = 0x34;
inline constexpr uint8_t mixer_fm_right = 0x35;
inline constexpr uint8_t mixer_cd_left = 0x36;
inline constexpr uint8_t mixer_cd_right = 0x37;
inline constexpr uint8_t mixer_line_left = 0x38;
inline constexpr uint8_t mixer_line_right = 0x39;
inline constexpr uint8_t mixer_mic = 0x3A;
inline constexpr uint8_t mixer_pc_speaker = 0x3B;
inline constexpr uint8_t mixer_output_switches = 0x3C;
inline constexpr uint8_t mixer_input_left = 0x3D;    // what reaches the left sampling channel
inline constexpr uint8_t mixer_input_right = 0x3E;   // and the right one
inline constexpr uint8_t mixer_input_gain_left = 0x3F;
inline constexpr uint8_t mixer_input_gain_right = 0x40;
inline constexpr uint8_t mixer_output_gain_left = 0x41;
inline constexpr uint8_t mixer_output_gain_right = 0x42;
inline constexpr uint8_t mixer_agc = 0x43;
inline constexpr uint8_t mixer_treble_left = 0x44;
inline constexpr uint8_t mixer_treble_right = 0x45;
inline constexpr uint8_t mixer_bass_left = 0x46;
inline constexpr uint8_t mixer_bass_right = 0x47;
// Input switches (0x3D, 0x3E):
//   -x------ MIDI left    --x----- MIDI right
//   ---x---- line left    ----x--- line right
//   -----x-- CD left      ------x- CD right    -------x microphone
inline constexpr uint8_t input_switch_mic = 0x01;
inline constexpr uint8_t input_switch_cd_right = 0x02;
inline constexpr uint8_t input_switch_cd_left = 0x04;
inline constexpr uint8_t input_switch_line_right = 0x08;
inline constexpr uint8_t input_switch_line_left = 0x10;
inline constexpr uint8_t input_switch_midi_right = 0x20;
inline constexpr uint8_t input_switch_midi_left = 0x40;
// Gain registers (0x3F..0x42):
//   xx------ x1, x2, x4, x8
inline constexpr int gain_shift = 6;
// AGC register (0x43):
//   -------x 1 = the microphone AGC is off
inline constexpr uint8_t agc_off_bit = 0x01;

inline constexpr uint8_t dsp_reset_answer = 0xAA;
inline constexpr uint8_t dsp_cmd_direct_input = 0x20;
inline constexpr uint8_t dsp_cmd_version = 0xE1;

// Where the radio's audio is plugged into the card.
enum class InputJack { mic, line };

// The signal at the card's sampling input, after the mixer's input switches,
// levels, gain and AGC, and the anti-alias filter.
// It is told when the processor halts (HaltListener::before_halt), before
// time moves on: a chance to make ahead what the next conversion will likely
// ask for.
class CardInputSignal : public HaltListener {
 public:
  ~CardInputSignal() override = default;
  void before_halt() override {}
  // In ADC steps about the zero level: full scale is +-128. t never decreases.
  virtual float adc_input_at(int64_t t_cycles) = 0;
  // The 8-bit code the DSP converts at t (128 is the zero level): the same
  // as adc_code(adc_input_at(t)), which an input may have at hand sooner.
  virtual uint8_t adc_code_at(int64_t t_cycles) { return adc_code(adc_input_at(t_cycles)); }
  // A value in ADC steps rounded to the nearest code, halves away from the
  // zero level, and clipped.
  static uint8_t adc_code(float steps) {
    const float v = 128.0f + steps;
    if (std::isnan(v)) return 128;   // an undefined input converts as the zero level
    if (v <= 0.0f) return 0;
    if (v >= 255.0f) return 255;
    return static_cast<uint8_t>(v + 0.5f);
  }
  // The code for the DSP's conversion at t: one made ahead when it is
  // ready, taken in place; else adc_code_at(t).
  uint8_t code_for_conversion_at(int64_t t_cycles) {
    if (made_ahead_) {
      const int code = made_ahead_->take_code(t_cycles);
      if (code >= 0) [[likely]] return static_cast<uint8_t>(code);
    }
    return adc_code_at(t_cycles);
  }
  // True once a finite source (a file) has nothing left to give at time t.
  virtual bool consumed_by(int64_t t_cycles) = 0;
  // Once consumed_by(now) has said no: a time before which it keeps saying
  // no, with nothing to read meanwhile. now_cycles promises nothing.
  virtual int64_t unconsumed_until(int64_t now_cycles) { return now_cycles; }
  // Why the signal's source failed part-way (a decoding error), or empty.
  virtual const std::string& input_error() const {
    static const std::string none;
    return none;
  }

 protected:
  // Where an input keeps the conversions it makes ahead (none: every code is asked for).
  void set_made_ahead(MadeAheadConversions* made_ahead) { made_ahead_ = made_ahead; }
  MadeAheadConversions* made_ahead() const { return made_ahead_; }

 private:
  MadeAheadConversions* made_ahead_ = nullptr;
};

// Told before each write to the mixer, at its machine time: an audio path
// brings its output up to that moment first.
class MixerListener {
 public:
  virtual ~MixerListener() = default;
  virtual void before_mixer_write(int64_t now_cycles) = 0;
};

class Sb16Mixer {
 public:
  static constexpr uint8_t first_saved = mixer_master_left;
  static constexpr uint8_t last_saved = mixer_bass_right;

  Sb16Mixer() { reset(); }
  void reset();   // the card's power-on values
  uint8_t read(uint8_t index) const { return regs_[index]; }
  void write(uint8_t index, uint8_t value);
  // Increases at every write, so that audio paths can cache what they derive.
  uint32_t change_count() const { return changes_; }
  // Where the change count is kept, for a reader that looks at it in place.
  const uint32_t* change_counter() const { return &changes_; }

 private:
  std::array<uint8_t, 256> regs_{};
  uint32_t changes_ = 0;
};

class Sb16 : public PortDevice {
 public:
  explicit Sb16(uint16_t base);

  uint16_t base() const { return base_; }
  uint8_t read_port(uint16_t port, int64_t now_cycles) override;
  void write_port(uint16_t port, uint8_t value, int64_t now_cycles) override;
  // Claims the card's 16 ports on the bus, the DSP's busy ones with entries of their own.
  void attach_to(PortBus& bus);

  Sb16Mixer& mixer() { return mixer_; }
  const Sb16Mixer& mixer() const { return mixer_; }
  void set_input(CardInputSignal* input) { input_ = input; }
  void add_mixer_listener(MixerListener& listener) { mixer_listeners_.push_back(&listener); }
  void remove_mixer_listener(MixerListener& listener) { std::erase(mixer_listeners_, &listener); }
  CardInputSignal* input() const { return input_; }

  uint64_t dsp_samples() const { return dsp_samples_; }
  uint64_t dsp_resets() const { return dsp_resets_; }
  // The 8-bit sample the DSP takes of its input at time t (128 is the zero level).
  uint8_t sample_input(int64_t t_cycles) {
    ++dsp_samples_;
    return input_ ? input_->code_for_conversion_at(t_cycles) : 128;
  }

 private:
  // The DSP presents 0xAA this long after the reset line is released.
  static constexpr int64_t reset_answer_delay_cycles = 60;

  // The DSP's registers, each on its own.
  uint8_t read_write_status(int64_t) { return reset_asserted_ ? 0xFF : 0x7F; }   // bit 7: busy
  uint8_t read_data_status(int64_t now_cycles) {
    return (!read_queue_.empty() && now_cycles >= data_ready_at_cycles_) ? 0xFF : 0x7F;
  }
  uint8_t read_data(int64_t now_cycles);
  void write_command(uint8_t value, int64_t now_cycles) {
    if (reset_asserted_) return;
    // A sample asked for with nothing unread, as at every sampling interrupt: here, on a short path.
    if (value == dsp_cmd_direct_input && read_queue_.empty()) [[likely]] {
      read_queue_.push_back(sample_input(now_cycles));
      data_ready_at_cycles_ = now_cycles;
      return;
    }
    dsp_command(value, now_cycles);
  }
  void dsp_command(uint8_t value, int64_t now_cycles);

  uint16_t base_;
  Sb16Mixer mixer_;
  uint8_t mixer_address_ = 0;
  CardInputSignal* input_ = nullptr;
  std::vector<MixerListener*> mixer_listeners_;
  bool reset_asserted_ = false;
  int64_t data_ready_at_cycles_ = 0;
  // Bytes the DSP has for the host, oldest first (an answer is never longer than 2).
  struct ReadQueue {
    uint8_t bytes[4] = {};
    uint8_t head = 0, count = 0;
    bool empty() const { return count == 0; }
    size_t size() const { return count; }
    uint8_t front() const { return bytes[head]; }
    void pop_front() { head = static_cast<uint8_t>((head + 1) & 3), --count; }
    void push_back(uint8_t b) {
      if (count == 4) pop_front();   // an unread answer is overwritten by the newest
      bytes[(head + count++) & 3] = b;
    }
    void clear() { head = count = 0; }
    void assign_one(uint8_t b) { clear(), push_back(b); }
  } read_queue_;
  uint8_t last_read_ = 0xFF;
  uint64_t dsp_samples_ = 0;
  uint64_t dsp_resets_ = 0;
};

}  // namespace machine
