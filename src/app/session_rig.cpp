// The radio side of a run: the radio under CAT control (its push-to-talk,
// its dial, tuning it from the waterfall), push-to-talk on a serial
// device's DTR, and the transmit audio filter.
#include <cmath>
#include <cstdio>

#include "app/messages.h"
#include "app/session.h"
#include "machine/frontends/logging_serial_line.h"
#include "machine/frontends/hamlib_radio.h"
#include "machine/frontends/sdl_window.h"
#include "machine/frontends/tty_serial_line.h"
#include "machine/imaging/waterfall_image.h"
#include "machine/radio/cat_ptt_line.h"
#include "machine/radio/dtr_keying_line.h"
#include "machine/radio/rig_control.h"
#include "machine/radio/transmit_filter.h"

namespace app {

namespace {

constexpr const char* dtr_prefix = "dtr:";

// A port keyed by CAT command ("rig") or on a serial device's DTR ("dtr:DEVICE");
// null, with error empty, for a device whose RTS keys it.
std::unique_ptr<machine::SerialLine> open_radio_ptt_line(Session& session, const std::string& device,
                                                         std::string& error) {
  if (device == "rig") return std::make_unique<machine::CatPttLine>(*session.rig);
  if (device.rfind(dtr_prefix, 0) != 0) return nullptr;
  std::unique_ptr<machine::SerialLine> tty = machine::TtySerialLine::open(device.substr(std::string(dtr_prefix).size()), error);
  if (!tty) return nullptr;
  return std::make_unique<machine::DtrKeyingLine>(std::move(tty));
}

}  // namespace

int list_rigs() {
  machine::show_hamlib_messages(false);
  std::fputs(machine::hamlib_model_list().c_str(), stdout);
  std::fflush(stdout);
  if (std::ferror(stdout)) {
    say("cannot write the list of radios to standard output");
    return 2;
  }
  return 0;
}

bool open_rig(const Options& options, std::unique_ptr<machine::RigControl>& rig, std::string& error) {
  if (!options.rig) return true;
  machine::show_hamlib_messages(options.verbose);
  const bool keys_ptt = options.com_device[0] == "rig" || options.com_device[1] == "rig";
  std::unique_ptr<machine::HamlibRadio> radio = machine::HamlibRadio::open(*options.rig, keys_ptt, error);
  if (!radio) return false;
  machine::Dial first;
  if (!radio->read_dial(first, error)) {
    error = "the radio (" + options.rig->describe() + ") does not answer: " + error;
    return false;
  }
  rig = std::make_unique<machine::RigControl>(std::move(radio), std::move(first));
  return true;
}


std::unique_ptr<machine::AudioSink> filter_transmit_audio(const Session& session,
                                                          std::unique_ptr<machine::AudioSink> sink) {
  if (session.options.tx_filter_hz <= 0) return sink;
  return std::make_unique<machine::TransmitFilter>(std::move(sink), session.options.tx_filter_hz);
}

std::string dial_note(const Session& session) {
  return session.rig ? machine::dial_label(session.rig->dial()) : std::string();
}

void connect_rig_tuning(Session& session, const std::function<void()>& refresh_title) {
  machine::RigControl* rig = session.rig.get();
  if (!rig) return;
  // The title follows the dial as the worker reads it.
  session.pc->core().add_host_service([rig, refresh_title, shown = rig->dial_readings()]() mutable {
    const uint64_t readings = rig->dial_readings();
    if (readings == shown) return;
    shown = readings;
    refresh_title();
  });
  if (session.options.tune != Options::Tune::rig) return;
  // The frequency clicked is brought to the receiver's 850 Hz by the dial. A
  // drag keeps to the dial at its press, as the waterfall shows the audio
  // as it was tuned then.
  session.window->set_tune_handler([rig, at_press = machine::Dial{}, told = false](double hz, bool starts) mutable {
    if (starts) at_press = rig->dial();
    if (const auto dial = machine::dial_bringing(at_press, hz, machine::WaterfallImage::centre_hz)) {
      rig->request_frequency(*dial);
    } else if (!told) {
      told = true;
      say("the radio is in " + (at_press.mode.empty() ? std::string("no known mode") : at_press.mode) +
          ": a click tunes it only in a sideband mode (USB, LSB, CW, ...)");
    }
  });
}

bool connect_serial_lines(Session& session, std::string& error) {
  for (int number = 1; number <= 2; ++number) {
    const std::string& device = session.options.com_device[number - 1];
    std::unique_ptr<machine::SerialLine> line;
    if (device.empty()) {
      line = std::make_unique<machine::LoggingSerialLine>(number == 1 ? "COM1" : "COM2");
    } else if ((line = open_radio_ptt_line(session, device, error)) || !error.empty()) {
      if (!line) return false;
    } else {
      line = machine::TtySerialLine::open(device, error);
      if (!line) return false;
    }
    session.pc->connect_serial_line(number, std::move(line));
  }
  return true;
}

}  // namespace app
