/*
 * Handles the card's port accesses: the mixer's registers, the DSP reset handshake and the DSP
 * commands. Answers go into a small queue together with one time from which they can be read, and
 * both the data status and the data port test that queue and time. Mixer data goes to the register
 * last selected through the address port, so a program writes the index first.
 */
#include "machine/devices/soundblaster/sb16.h"

#include <cmath>

namespace machine {

void Sb16Mixer::reset() {
  regs_.fill(0);
  // Power-on values of the SB16 mixer (registers 0x30..0x47).
  regs_[mixer_master_left] = regs_[mixer_master_right] = 0xC0;   // level 24, -14 dB
  regs_[mixer_voice_left] = regs_[mixer_voice_right] = 0xC0;
  regs_[mixer_fm_left] = regs_[mixer_fm_right] = 0xC0;
  regs_[mixer_cd_left] = regs_[mixer_cd_right] = 0x00;
  regs_[mixer_line_left] = regs_[mixer_line_right] = 0x00;
  regs_[mixer_mic] = 0x00;
  regs_[mixer_pc_speaker] = 0x00;
  regs_[mixer_output_switches] = 0x1F;   // line, CD, microphone on
  regs_[mixer_input_left] = input_switch_line_left | input_switch_cd_left | input_switch_mic;
  regs_[mixer_input_right] = input_switch_line_right | input_switch_cd_right | input_switch_mic;
  regs_[mixer_input_gain_left] = regs_[mixer_input_gain_right] = 0x00;     // x1
  regs_[mixer_output_gain_left] = regs_[mixer_output_gain_right] = 0x00;   // x1
  regs_[mixer_agc] = 0x00;   // microphone AGC on
  regs_[mixer_treble_left] = regs_[mixer_treble_right] = 0x80;   // flat
  regs_[mixer_bass_left] = regs_[mixer_bass_right] = 0x80;       // flat
  // The count goes up here too and is never set back, so a reader that caches by it notices a
  // reset.
  ++changes_;
}

void Sb16Mixer::write(uint8_t index, uint8_t value) {
  if (index == mixer_reset) {   // writing the reset register restores the power-on values
    reset();
    return;
  }
  regs_[index] = value;
  ++changes_;
}

Sb16::Sb16(uint16_t base) : base_(base) {}

uint8_t Sb16::read_data(int64_t now_cycles) {
  // Before the ready time the queue stays untouched and the previous byte is returned again, as it
  // is when the queue is empty; until a first byte is taken that is 0xFF.
  if (!read_queue_.empty() && now_cycles >= data_ready_at_cycles_) {
    last_read_ = read_queue_.front();
    read_queue_.pop_front();
  }
  return last_read_;
}

uint8_t Sb16::read_port(uint16_t port, int64_t now_cycles) {
  // The subtraction is done in int, so a port below the base gives a negative offset and reaches
  // the default.
  switch (port - base_) {
    case sb_fm_status_offset: return 0x00;   // the synthesizer's status, no timer flags
    case sb_mixer_address_offset: return mixer_address_;
    case sb_mixer_data_offset: return mixer_.read(mixer_address_);
    case sb_dsp_write_offset: return read_write_status(now_cycles);
    case sb_dsp_read_status_offset: return read_data_status(now_cycles);
    case sb_dsp_read_data_offset: return read_data(now_cycles);
    default: return 0xFF;
  }
}

// Sampling takes four accesses to these three ports (the busy flag, the
// command, the data flag, the byte): they go straight to their registers.
void Sb16::attach_to(PortBus& bus) {
  bus.attach(base_, static_cast<uint16_t>(base_ + 0xF), this);
  bus.attach_port(static_cast<uint16_t>(base_ + sb_dsp_write_offset), this,
                  &port_reader<Sb16, &Sb16::read_write_status>, &port_writer<Sb16, &Sb16::write_command>);
  bus.attach_port(static_cast<uint16_t>(base_ + sb_dsp_read_status_offset), this,
                  &port_reader<Sb16, &Sb16::read_data_status>, nullptr);
  bus.attach_port(static_cast<uint16_t>(base_ + sb_dsp_read_data_offset), this, &port_reader<Sb16, &Sb16::read_data>,
                  nullptr);
}

void Sb16::write_port(uint16_t port, uint8_t value, int64_t now_cycles) {
  switch (port - base_) {
    case sb_mixer_address_offset: mixer_address_ = value; break;
    case sb_mixer_data_offset:
      // Listeners run while the registers still hold the old values, so the audio up to now_cycles
      // is made with them.
      for (MixerListener* listener : mixer_listeners_) listener->before_mixer_write(now_cycles);
      mixer_.write(mixer_address_, value);
      break;
    case sb_dsp_reset_offset:
      // Bit 0 must go to 1 and then to 0; a 0 alone does nothing. Released at cycle 1000, the
      // answer is readable from 1060.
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
    case sb_dsp_write_offset: write_command(value, now_cycles); break;
    default: break;
  }
}

void Sb16::dsp_command(uint8_t value, int64_t now_cycles) {
  switch (value) {
    case dsp_cmd_direct_input:
      read_queue_.push_back(sample_input(now_cycles));
      // Only a byte entering an empty queue sets the ready time; behind a reset answer still
      // pending, it must not make that answer readable early.
      if (read_queue_.size() == 1) data_ready_at_cycles_ = now_cycles;
      break;
    case dsp_cmd_version:   // DSP version 4.05
      read_queue_.push_back(4);
      read_queue_.push_back(5);
      // A size of 2 means the queue was empty before. With three bytes unread, the second push
      // drops the oldest.
      if (read_queue_.size() == 2) data_ready_at_cycles_ = now_cycles;
      break;
    default: break;   // other commands are not used by the program and are ignored
  }
}

}  // namespace machine
