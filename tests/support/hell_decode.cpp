/*
 * Runs the program's receive code on an emulated board and scores the levels it gives.
 * receive_levels builds the board, connects the source, calls start_receiving once and then
 * receive_step until enough levels are in. tone_threshold and agreement work on the finished
 * levels and need no board.
 */
#include "hell_decode.h"

#include <algorithm>
#include <memory>

#include "common/settings.h"
#include "machine/devices/soundblaster/analog_input.h"
#include "machine/frontends/audio_file_source.h"
#include "machine/pc.h"
#include "receiver/detector.h"
#include "shell/program.h"
#include "soundcard/dsp.h"
#include "soundcard/mixer.h"
#include "timing/timer.h"

namespace hell_decode {

void start_receiving() {
  program_load();
  initdsp();
  save_sb16_paras(sb16paras);
  setup_sb16_paras();
  // Both are zeroed before rxsampler is installed, so that sampling starts from a known state.
  outbuf = inbuf = 0;
  GRABTIMER();
  SETTIMERHANDLER(0, 2450, rxsampler);
  choosedenom();
  resetpixel();
}

// Each call takes one sample through the detector; level is to be used only when the result is
// true.
bool receive_step(int16_t& level) {
  const int16_t x = getdat();
  const bool due = detect(x, &level);
  shiftline();
  return due;
}

std::vector<int16_t> receive_levels(const std::string& audio_path, size_t level_count) {
  std::string error;
  return receive_levels(machine::open_audio_file(audio_path, error), level_count);
}

std::vector<int16_t> receive_levels(std::unique_ptr<machine::AudioSource> source, size_t level_count) {
  std::vector<int16_t> levels;
  if (!source) return levels;
  machine::Pc m{machine::PcConfig{}};
  machine::Pc::Scope scope(m);
  m.keyboard().set_interactive(true);   // idling never ends this run
  machine::AnalogInput input(m.sound_card()->mixer(), m.config().input_jack, std::move(source));
  m.connect_card_input(input);
  start_receiving();
  levels.reserve(level_count);
  int16_t level = 0;
  // The count alone ends this loop, not the end of the audio.
  while (levels.size() < level_count)
    if (receive_step(level)) levels.push_back(level);
  RESETTIMER();
  return levels;
}

double tone_threshold(const std::vector<int16_t>& levels) {
  if (levels.empty()) return 0;
  std::vector<int16_t> sorted = levels;
  std::sort(sorted.begin(), sorted.end());
  // Of 200 sorted levels this takes number 190 from zero. A percentile rather than the maximum
  // keeps a few stray peaks from raising the threshold, but tone must fill more than a twentieth
  // of the levels.
  return 0.5 * sorted[sorted.size() * 95 / 100];
}

Agreement agreement(const std::vector<int>& half_pixels, const std::vector<int16_t>& levels, double threshold,
                    size_t first_offset, size_t last_offset) {
  Agreement best;
  best.threshold = threshold;
  if (half_pixels.empty()) return best;
  // With fewer levels than half-pixels no offset fits, and the fraction stays 0.
  for (size_t offset = first_offset; offset < last_offset && offset + half_pixels.size() <= levels.size();
       ++offset) {
    size_t same = 0;
    for (size_t k = 0; k < half_pixels.size(); ++k)
      same += (levels[offset + k] > threshold) == (half_pixels[k] == 1);
    const double f = static_cast<double>(same) / static_cast<double>(half_pixels.size());
    if (f > best.fraction) {
      best.fraction = f;
      best.offset = offset;
    }
  }
  return best;
}

}  // namespace hell_decode
