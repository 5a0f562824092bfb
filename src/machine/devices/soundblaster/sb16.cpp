#include "machine/devices/soundblaster/sb16.h"

#include <cmath>

namespace machine {

void Sb16Mixer::reset() {
  regs_.fill(0);
  // Power-on values of the SB16 mixer (registers 0x30..0x47).
  regs_[0x30] = regs_[0x31] = 0xC0;   // master: level 24, -14 dB
  regs_[0x32] = regs_[0x33] = 0xC0;   // voice
  regs_[0x34] = regs_[0x35] = 0xC0;   // MIDI (FM)
  regs_[0x36] = regs_[0x37] = 0x00;   // CD
  regs_[0x38] = regs_[0x39] = 0x00;   // line
  regs_[0x3A] = 0x00;                 // microphone
  regs_[0x3B] = 0x00;                 // PC speaker
  regs_[0x3C] = 0x1F;                 // output switches: line, CD, microphone on
  regs_[0x3D] = 0x15;                 // left input: line left, CD left, microphone
  regs_[0x3E] = 0x0B;                 // right input: line right, CD right, microphone
  regs_[0x3F] = regs_[0x40] = 0x00;   // input gain x1
  regs_[0x41] = regs_[0x42] = 0x00;   // output gain x1
  regs_[0x43] = 0x00;                 // microphone AGC on
  regs_[0x44] = regs_[0x45] = 0x80;   // treble flat
  regs_[0x46] = regs_[0x47] = 0x80;   // bass flat
  ++changes_;
}

void Sb16Mixer::write(uint8_t index, uint8_t value) {
  if (index == 0x00) {   // writing the reset register restores the power-on values
    reset();
    return;
  }
  regs_[index] = value;
  ++changes_;
}

Sb16::Sb16(uint16_t base) : base_(base) {}

uint8_t Sb16::sample_input(int64_t t_cycles) {
  ++dsp_samples_;
  if (!input_) return 128;
  // Rounded to the nearest step, halves away from the zero level, and clipped.
  const float v = 128.0f + input_->adc_input_at(t_cycles);
  if (std::isnan(v)) return 128;   // an undefined input converts as the zero level
  if (v <= 0.0f) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<uint8_t>(v + 0.5f);
}

uint8_t Sb16::read_port(uint16_t port, int64_t now_cycles) {
  switch (port - base_) {
    case sb_fm_status_offset: return 0x00;   // the synthesizer's status, no timer flags
    case sb_mixer_address_offset: return mixer_address_;
    case sb_mixer_data_offset: return mixer_.read(mixer_address_);
    case sb_dsp_write_offset: return reset_asserted_ ? 0xFF : 0x7F;   // bit 7: busy
    case sb_dsp_read_status_offset:
      return (!read_queue_.empty() && now_cycles >= data_ready_at_cycles_) ? 0xFF : 0x7F;
    case sb_dsp_read_data_offset:
      if (!read_queue_.empty() && now_cycles >= data_ready_at_cycles_) {
        last_read_ = read_queue_.front();
        read_queue_.pop_front();
      }
      return last_read_;
    default: return 0xFF;
  }
}

void Sb16::write_port(uint16_t port, uint8_t value, int64_t now_cycles) {
  switch (port - base_) {
    case sb_mixer_address_offset: mixer_address_ = value; break;
    case sb_mixer_data_offset: mixer_.write(mixer_address_, value); break;
    case sb_dsp_reset_offset:
      if (value & 1) {
        reset_asserted_ = true;
        read_queue_.clear();
      } else if (reset_asserted_) {
        reset_asserted_ = false;
        ++dsp_resets_;
        read_queue_.assign_one(dsp_reset_answer);
        data_ready_at_cycles_ = now_cycles + reset_answer_delay_cycles;
      }
      break;
    case sb_dsp_write_offset:
      if (!reset_asserted_) dsp_command(value, now_cycles);
      break;
    default: break;
  }
}

void Sb16::dsp_command(uint8_t value, int64_t now_cycles) {
  switch (value) {
    case dsp_cmd_direct_input:
      read_queue_.push_back(sample_input(now_cycles));
      if (read_queue_.size() == 1) data_ready_at_cycles_ = now_cycles;
      break;
    case dsp_cmd_version:   // DSP version 4.05
      read_queue_.push_back(4);
      read_queue_.push_back(5);
      if (read_queue_.size() == 2) data_ready_at_cycles_ = now_cycles;
      break;
    default: break;   // other commands are not used by the program and are ignored
  }
}

}  // namespace machine
