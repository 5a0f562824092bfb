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
#include "transmitter/font.h"

namespace hell_decode {

std::vector<int> font_half_pixels(const std::string& text, int16_t speed) {
  const int repeats = speed ? 2 : 1;
  std::vector<int> out;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == ' ') {
      out.insert(out.end(), static_cast<size_t>(70 * repeats), 0);
      continue;
    }
    if (c < 33 || c > 127) continue;
    const letel& g = lets[c - 33];
    for (int k = 0; k < g.ncols; ++k)
      for (int rep = 0; rep < repeats; ++rep)
        for (int row = 0; row < 14; ++row) out.push_back((g.el[k] >> row) & 1);
  }
  return out;
}

std::vector<int16_t> receive_levels(const std::string& audio_path, size_t level_count) {
  machine::Pc m{machine::PcConfig{}};
  machine::Pc::Scope scope(m);
  m.keyboard().set_interactive(true);   // idling never ends this run
  std::string error;
  auto source = machine::open_audio_file(audio_path, error);
  std::vector<int16_t> levels;
  if (!source) return levels;
  machine::AnalogInput input(m.sound_card()->mixer(), m.config().input_jack, std::move(source));
  m.connect_card_input(input);

  program_load();
  initdsp();
  save_sb16_paras(sb16paras);
  setup_sb16_paras();
  outbuf = inbuf = 0;
  GRABTIMER();
  SETTIMERHANDLER(0, 2450, rxsampler);
  choosedenom();
  resetpixel();

  levels.reserve(level_count);
  while (levels.size() < level_count) {
    const int16_t x = getdat();
    int16_t level = 0;
    if (detect(x, &level)) levels.push_back(level);
    shiftline();
  }
  RESETTIMER();
  return levels;
}

double tone_threshold(const std::vector<int16_t>& levels) {
  if (levels.empty()) return 0;
  std::vector<int16_t> sorted = levels;
  std::sort(sorted.begin(), sorted.end());
  return 0.5 * sorted[sorted.size() * 95 / 100];
}

Agreement agreement(const std::vector<int>& half_pixels, const std::vector<int16_t>& levels, double threshold,
                    size_t first_offset, size_t last_offset) {
  Agreement best;
  best.threshold = threshold;
  if (half_pixels.empty()) return best;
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
