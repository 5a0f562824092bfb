#include <cmath>
#include <cstdio>

#include "app/session.h"
#include "machine/radio/audio_tap.h"
#include "machine/radio/rx_shift.h"
#include "machine/frontends/sdl_window.h"
#include "machine/radio/waterfall_analysis.h"
#include "machine/imaging/waterfall_image.h"

namespace app {

namespace {
// "feldhell", the radio's dial when there is a radio, and the shift when there is one.
std::string window_title(const Session& session, double shift_hz) {
  std::string title = "feldhell";
  if (const std::string dial = dial_note(session); !dial.empty()) title += " - " + dial;
  const long hz = std::lround(shift_hz);
  if (hz == 0) return title;
  char text[64];
  std::snprintf(text, sizeof text, " - rx shift %+ld Hz", hz);
  return title + text;
}
}  // namespace

std::unique_ptr<machine::AudioSource> tune_audio_input(Session& session,
                                                       std::unique_ptr<machine::AudioSource> source) {
  if (!source || !session.pc->sound_card()) return source;   // nothing would hear it
  const bool window = session.options.display == "window";
  // Without a window and without a shift the audio goes to the card untouched.
  if (window || session.options.rx_shift_hz != 0) {
    auto shift = std::make_unique<machine::RxShift>(std::move(source), session.options.rx_shift_hz);
    session.rx_shift = shift.get();
    source = std::move(shift);
  }
  if (window) {
    session.waterfall = std::make_unique<machine::WaterfallAnalysis>(source->rate_hz());
    machine::WaterfallAnalysis* analysis = session.waterfall.get();
    source = std::make_unique<machine::AudioTap>(
        std::move(source), [analysis](const float* samples, size_t n) { analysis->add(samples, n); });
  }
  return source;
}

void connect_tuning(Session& session) {
  machine::SdlWindow& window = *session.window;
  window.set_waterfall(session.waterfall.get());
  machine::RxShift* shift = session.rx_shift;
  auto refresh_title = [&session, &window, shift] {
    window.set_title(window_title(session, shift ? shift->shift_hz() : session.options.rx_shift_hz));
  };
  refresh_title();
  connect_rig_tuning(session, refresh_title);
  if (!shift || session.options.tune == Options::Tune::rig) return;
  // The frequency clicked is brought to the receiver's 850 Hz. The waterfall
  // shows the audio already shifted, so a drag keeps to the shift at its
  // press: the pointer's frequency there is what is brought to 850 Hz.
  window.set_tune_handler([&session, &window, shift, at_press_hz = 0.0](double hz, bool starts) mutable {
    if (starts) at_press_hz = shift->shift_hz();
    shift->set_shift_hz(std::round(at_press_hz + hz - machine::WaterfallImage::centre_hz));
    window.set_title(window_title(session, shift->shift_hz()));
  });
}

}  // namespace app
