#pragma once
// Takes the synthesizer's output as the card's output path does: the chip
// renders up to each register write when asked, and the samples are kept.
#include <cstdint>
#include <vector>

#include "machine/devices/opl/opl2.h"

namespace test_support {

struct FmCapture : machine::FmAudioConsumer {
  machine::Opl2* chip = nullptr;
  std::vector<int16_t> samples;
  void listen_to(machine::Opl2& opl) {
    chip = &opl;
    opl.set_consumer(this);
  }
  void fm_output_due(int64_t now_cycles) override { chip->render_until(now_cycles); }
  void fm_audio(const int16_t* s, size_t n) override { samples.insert(samples.end(), s, s + n); }
};

}  // namespace test_support
