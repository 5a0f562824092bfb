// Message files: the input is a .MSG file in the program's folder, listed by
// the transmit screen and loaded with F2 and its number, on a board.
// - With Escape right behind the number, the transmit text is the file's
//   text (read as DOS text, NUL bytes left out) up to 319 characters; while
//   the rest of a longer file is counted the text may begin to go out.
// - With Escape half a second later, the text has been echoed in the text window
//   while it went out: what is left of it is the end of the file's text, and
//   the rest of the screen (the menu, the file list) is as it was, but for the
//   note under the window that counts what of a longer file was not sent.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/settings.h"
#include "dos_folder.h"
#include "machine/core/clock.h"
#include "machine/frontends/key_script.h"
#include "machine/pc.h"
#include "machine/services/console.h"
#include "shell/program.h"
#include "soundcard/dsp.h"
#include "soundcard/mixer.h"
#include "timing/timer.h"
#include "transmitter/transmit_screen.h"

namespace {

constexpr uint16_t key_f2 = 0x3C00;
constexpr uint16_t key_1 = 0x0231;
constexpr uint16_t key_escape = 0x011B;
constexpr size_t text_max = 319;
constexpr int window_top = 20, window_bottom = 23;   // the text window's rows
constexpr int note_row = 24;

struct Visit {
  std::string text;             // the transmit text when the screen closed
  std::string before, after;    // the screen before F2 and before Escape
};

// One visit to the transmit screen: F2 and 1 at 0.2 s, Escape escape_s later.
Visit visit(const DosFolder& folder, double escape_s) {
  machine::PcConfig config;
  config.dos_directory = folder.path().string();
  machine::Pc m(config);
  const int64_t at = machine::cycles_from_seconds(0.2);
  const int64_t escape_at = at + machine::cycles_from_seconds(escape_s);
  using Kind = machine::KeyScriptEvent::Kind;
  machine::ParsedKeyScript script{{{at, Kind::snapshot, 0, 0},
                                   {at, Kind::key, key_f2, 0},
                                   {at, Kind::key, key_1, 0},
                                   {escape_at, Kind::snapshot, 0, 1},
                                   {escape_at, Kind::key, key_escape, 0}},
                                  {"before", "after"}};
  Visit v;
  auto keys = std::make_unique<machine::KeyScript>(script);
  keys->set_snapshot_handler([&](const std::string& name) { (name == "before" ? v.before : v.after) = m.console().screen_text(); });
  m.add_key_source(std::move(keys));
  const machine::Pc::RunResult result = m.run([&] {
    program_load();
    std::strcpy(callsign, "Q9ZZX");
    comp = 99;
    // Reception as start-up leaves it (without the synthesizer's set-up: the
    // keying's tone is not what is fuzzed here, and its register delays are slow).
    initdsp();
    save_sb16_paras(sb16paras);
    setup_sb16_paras();
    GRABTIMER();
    SETTIMERHANDLER(0, 2450, rxsampler);
    hellschtx();
    if (std::memchr(pword, 0, sizeof pword) == nullptr) std::abort();   // terminated within its array
    v.text = pword;
    return 0;
  });
  if (result.ended_by != machine::EndReason::program || result.exit_status != 0) std::abort();
  return v;
}

std::vector<std::string> rows(const std::string& screen) {
  std::vector<std::string> out;
  size_t from = 0;
  for (size_t nl; (nl = screen.find('\n', from)) != std::string::npos; from = nl + 1) out.push_back(screen.substr(from, nl - from));
  out.push_back(screen.substr(from));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const DosFolder folder("feldhell_fuzz_msg");
  folder.hold_only("FUZZ.MSG", data, size);
  std::string want;
  size_t unsent = 0;
  for (char c : dos_text(data, size)) {
    if (c == 0) continue;
    if (want.size() < text_max)
      want.push_back(c);
    else
      unsent++;
  }
  const std::string note = unsent == 0 ? std::string()
                                       : std::to_string(unsent) + (unsent == 1 ? " character" : " characters") +
                                             " of FUZZ.MSG not sent";
  auto end_of_want = [&want](const std::string& text) {
    return text.size() <= want.size() && want.compare(want.size() - text.size(), std::string::npos, text) == 0;
  };

  const Visit loaded = visit(folder, 0.0);
  if (unsent == 0 ? loaded.text != want : !end_of_want(loaded.text)) std::abort();

  // Half a second, and the time the load takes at a run-time call a byte
  // (twice over), so that the count of what did not fit is done.
  const double load_s = machine::seconds_from_cycles(2 * static_cast<int64_t>(size) * machine::runtime_call_cycles);
  const Visit sent = visit(folder, 0.5 + load_s);
  if (sent.before.find("1 FUZZ.MSG") == std::string::npos) std::abort();   // the file was listed before F2
  // What is left is the end of the text; something of it went out.
  if (!end_of_want(sent.text)) std::abort();
  if (!want.empty() && sent.text.size() == want.size()) std::abort();
  // The echo stays in the text window; the note row says what was not sent.
  const std::vector<std::string> before = rows(sent.before), after = rows(sent.after);
  if (before.size() != after.size()) std::abort();
  for (size_t r = 0; r < before.size(); ++r) {
    const int row = static_cast<int>(r) + 1;
    if (row == note_row) {
      if (before[r] != "" || after[r] != note) std::abort();
    } else if ((row < window_top || row > window_bottom) && before[r] != after[r]) {
      std::abort();
    }
  }
  return 0;
}
