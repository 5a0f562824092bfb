/*
 * Builds the JSON report of a run as one string from the machine's state and the run's result; it
 * writes no file. The sound card, its input and the radio may each be missing, and their fields
 * then become null or zero or are left out. The number buffer is shared scratch space, so each
 * value must reach the stream before the next is formatted. The heard text goes in unquoted and
 * unescaped, so it must already be valid JSON.
 */
#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>
#include <sstream>

#include "app/session.h"
#include "machine/devices/soundblaster/sb16.h"
#include "machine/devices/soundblaster/analog_input.h"
#include "machine/pc.h"
#include "machine/radio/rig_control.h"

namespace app {

namespace {
// A JSON string of text that has no control characters (the radio library's names).
std::string json_string(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    // The cast keeps bytes from 0x80 up, as in UTF-8 text, which would be negative where char is
    // signed. Characters below 0x20 are dropped, not escaped.
    if (static_cast<unsigned char>(c) >= 0x20) quoted += c;
  }
  return quoted + "\"";
}

// The radio under CAT control: what it is and its dial as last read.
std::string rig_json(const machine::RigControl& rig) {
  // One copy serves both fields, so frequency and mode come from the same call.
  const machine::Dial dial = rig.dial();
  char hz[64];
  std::snprintf(hz, sizeof hz, "%.0f", dial.frequency_hz);
  return "{\"model\": " + json_string(rig.model()) + ", \"address\": " + json_string(rig.describe()) +
         ", \"frequency_hz\": " + hz + ", \"mode\": " + json_string(dial.mode) + "}";
}
}  // namespace

std::string report_json(machine::Pc& pc, const machine::Pc::RunResult& result, const machine::RigControl* rig,
                        const std::string& heard) {
  machine::Core& core = pc.core();
  std::ostringstream j;
  char number[64];
  // Fixed decimals keep long times exact: the stream's default of six significant digits would
  // turn 12345.678901 into 12345.7.
  std::snprintf(number, sizeof number, "%.6f", machine::seconds_from_cycles(core.now_cycles()));
  j << "{\n";
  j << "  \"exit_status\": " << result.exit_status << ",\n";
  j << "  \"ended_by\": \"" << machine::end_reason_name(result.ended_by) << "\",\n";
  j << "  \"machine_time_s\": " << number << ",\n";
  j << "  \"pit_counter0_divisor\": " << pc.pit().counter0_divisor() << ",\n";
  // Interrupt 8 still pointing at the BIOS entry gives "bios"; any other address counts as the
  // program's.
  j << "  \"int8_vector\": \"" << (core.vector(8) == pc.bios().int8_entry() ? "bios" : "program") << "\",\n";
  j << "  \"irq0_delivered\": " << core.interrupts_delivered(0) << ",\n";
  j << "  \"bios_ticks\": " << pc.bios().tick_count() << ",\n";
  machine::Sb16* card = pc.sound_card();
  if (card) {
    // Quoted because JSON has no hexadecimal numbers: a base of 0x220 becomes "0x220".
    std::snprintf(number, sizeof number, "\"0x%03X\"", card->base());
    j << "  \"dsp_base\": " << number << ",\n";
  } else {
    j << "  \"dsp_base\": null,\n";
  }
  j << "  \"dsp_samples\": " << (card ? card->dsp_samples() : 0) << ",\n";
  j << "  \"mixer\": {";
  for (int reg = machine::Sb16Mixer::first_saved; reg <= machine::Sb16Mixer::last_saved; ++reg) {
    // Without a card every register is still listed, as 0, and mixer_present tells this from a
    // real mixer full of zeros.
    std::snprintf(number, sizeof number, "\"0x%02X\": %d", reg, card ? card->mixer().read(static_cast<uint8_t>(reg)) : 0);
    j << (reg == machine::Sb16Mixer::first_saved ? "" : ", ") << number;
  }
  j << "}";
  if (!card) j << ",\n  \"mixer_present\": false";
  const machine::AnalogInput* input = pc.card_input();
  j << ",\n  \"non_finite_samples\": " << (input ? input->non_finite_samples() : 0);
  // With a trim of the input's clock: the trim given, or the estimate made (null while there is none).
  const machine::InputClockTrim& trim = pc.config().input_clock_trim;
  if (trim.mode != machine::InputClockTrim::Mode::none) {
    std::optional<double> ppm = trim.ppm;
    if (trim.mode == machine::InputClockTrim::Mode::automatic) ppm = input ? input->clock_estimate_ppm() : std::nullopt;
    // Without a value, number still holds older text, so the next line must test ppm again.
    if (ppm) std::snprintf(number, sizeof number, "%.1f", *ppm);
    j << ",\n  \"clock_ppm\": " << (ppm ? number : "null");
  }
  j << ",\n  \"keys_dropped\": " << pc.keyboard().keys_dropped();   // presses lost to a full key buffer
  j << ",\n  \"com1_rts\": " << (pc.com(1).rts() ? "true" : "false");
  j << ",\n  \"com2_rts\": " << (pc.com(2).rts() ? "true" : "false");
  // Every change of push-to-talk, both ports in the order of machine time.
  std::vector<machine::Uart8250::RtsChange> changes = pc.com(1).rts_changes();
  const auto& com2 = pc.com(2).rts_changes();
  changes.insert(changes.end(), com2.begin(), com2.end());
  // COM1's changes were put in first and the sort is stable, so at equal times COM1 comes before
  // COM2.
  std::stable_sort(changes.begin(), changes.end(),
                   [](const auto& a, const auto& b) { return a.time_cycles < b.time_cycles; });
  j << ",\n  \"ptt_events\": [";
  for (size_t i = 0; i < changes.size(); ++i) {
    std::snprintf(number, sizeof number, "%.4f", machine::seconds_from_cycles(changes[i].time_cycles));
    j << (i ? ",\n    " : "\n    ") << "{\"machine_time_s\": " << number << ", \"port\": \"" << changes[i].port
      << "\", \"rts\": " << (changes[i].on ? "true" : "false") << "}";
  }
  // With no changes the list closes on its own line as [].
  j << (changes.empty() ? "]" : "\n  ]");
  // The callsign-shaped words read from the picture.
  j << ",\n  \"heard\": " << heard;
  if (rig) j << ",\n  \"rig\": " << rig_json(*rig);
  j << "\n}\n";
  return j.str();
}

}  // namespace app
