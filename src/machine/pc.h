#pragma once
// The board: one PC assembled from the core, the devices on its bus, the
// run-time services of its DOS, and the plugs where front-ends connect (the
// radio's audio, the card's output, keys, screen observers, the realtime
// clock). Adding a device or a front-end means a member and a line here; the
// core and the devices know nothing of the board.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "machine/core/audio_io.h"
#include "machine/core/core.h"
#include "machine/core/key_source.h"
#include "machine/core/serial_line.h"
#include "machine/devices/bios/bios.h"
#include "machine/devices/display/display_adapter.h"
#include "machine/core/screen_observer.h"
#include "machine/devices/keyboard/keyboard.h"
#include "machine/devices/pic/pic.h"
#include "machine/devices/serial/uart8250.h"
#include "machine/devices/soundblaster/sb16.h"
#include "machine/devices/soundblaster/source_clock.h"
#include "machine/devices/timer/pit.h"
#include "machine/services/console.h"
#include "machine/services/dos_files.h"
#include "machine/services/exit_list.h"
#include "machine/services/graphics.h"
#include "machine/services/memory.h"

namespace machine {

class Opl2;
class AnalogInput;
class AnalogOutput;

// Everything that decides what the board is; each default is here and only here.
struct PcConfig {
  Pacing pacing = Pacing::fast;
  std::optional<uint16_t> sb_base = uint16_t{0x220};   // no value: no sound card
  bool opl_present = true;
  bool vga_driver_present = true;                      // the graphics driver file is there
  uint32_t conventional_memory_bytes = 560 * 1024;     // free to the program after DOS
  std::optional<int64_t> stop_at_cycles;
  bool echo_console_to_stdout = false;   // with no window, the text screen's lines also go to stdout
  InputJack input_jack = InputJack::mic;
  std::string dos_directory = ".";   // the program's current directory (its files)
  uint32_t bios_start_ticks = 0;     // the BIOS's tick count at power-on: ticks since midnight
  InputClockTrim input_clock_trim;   // the radio's audio taken at its own clock
  // Who follows a realtime run as it goes, which sets how often its pacing
  // wakes: live audio (or a timing log of host times), a radio on a serial
  // line (watcher), a person at a window and nothing else (viewer), or
  // nobody (it only writes files).
  enum class Followers { live_audio, watcher, viewer, nobody };
  Followers followers = Followers::live_audio;
};

class Pc {
 public:
  explicit Pc(PcConfig config);
  ~Pc();
  Pc(const Pc&) = delete;
  Pc& operator=(const Pc&) = delete;

  // The board whose program runs on this thread: what the run-time calls reach.
  static Pc& current() { return *current_; }
  static bool has_current() { return current_ != nullptr; }
  class Scope {
   public:
    explicit Scope(Pc& pc);
    ~Scope();
   private:
    Core::Scope core_scope_;
    Pc* previous_;
  };

  const PcConfig& config() const { return config_; }
  Core& core() { return core_; }

  // ---- devices ----
  Pit& pit() { return pit_; }
  Pic& pic() { return pic_; }
  Bios& bios() { return bios_; }
  Keyboard& keyboard() { return keyboard_; }
  Sb16* sound_card() { return sb16_.get(); }
  Opl2* fm() { return opl_.get(); }
  DisplayAdapter& display() { return display_; }
  // The serial ports, COM1 (number 1) and COM2 (number 2).
  Uart8250& com(int number) { return number == 2 ? com2_ : com1_; }
  AnalogInput* card_input() { return card_input_.get(); }
  AnalogOutput* card_output() { return card_output_.get(); }

  // ---- run-time services ----
  Console& console() { return console_; }
  Graphics& graphics() { return graphics_; }
  ExitList& exit_list() { return exit_list_; }
  ConventionalMemory& memory() { return memory_; }
  DosFiles& files() { return files_; }

  // ---- plugs for the front-ends ----
  // The radio's audio, at the card's input jack, through the card's analogue
  // input. Without a card nothing samples it.
  void connect_audio_source(std::unique_ptr<AudioSource> source);
  // Or the signal at the card's sampling input, given whole (kept alive by
  // the caller; it replaces what was connected before).
  void connect_card_input(CardInputSignal& signal);
  // Where the card's output goes. Without a card nothing leaves it.
  void connect_audio_sink(std::unique_ptr<AudioSink> sink);
  // Key sources: owned by the board, or kept alive by the caller for the run.
  void add_key_source(std::unique_ptr<KeySource> source);
  void add_key_source(KeySource& source);
  // Kept alive by the caller for the run.
  void add_screen_observer(ScreenObserver& observer);
  void set_master_clock(std::unique_ptr<MasterClock> clock) { core_.set_master_clock(std::move(clock)); }
  // The line behind serial port COM1 (1) or COM2 (2), owned by the board.
  void connect_serial_line(int com_number, std::unique_ptr<SerialLine> line);

  // ---- running ----
  using RunResult = Core::RunResult;
  // Runs the program's entry point; returning from it exits as the run time does.
  RunResult run(const std::function<int()>& program_entry);

 private:
  class CardInputActivity;
  void serve_front_ends();

  static constinit thread_local Pc* current_;

  PcConfig config_;
  Core core_;
  Pic pic_;
  Pit pit_;
  Bios bios_;
  Keyboard keyboard_;
  std::unique_ptr<Sb16> sb16_;
  std::unique_ptr<Opl2> opl_;
  DisplayAdapter display_;
  Uart8250 com1_{Uart8250::com1_base_port, "COM1"};
  Uart8250 com2_{Uart8250::com2_base_port, "COM2"};
  Console console_;
  Graphics graphics_;
  ExitList exit_list_;
  ConventionalMemory memory_;
  DosFiles files_;

  std::unique_ptr<AnalogInput> card_input_;
  std::unique_ptr<CardInputActivity> card_input_activity_;
  std::unique_ptr<AnalogOutput> card_output_;
  std::vector<std::unique_ptr<KeySource>> owned_key_sources_;
  std::unique_ptr<SerialLine> serial_lines_[2];
  std::vector<ScreenObserver*> screen_observers_;
  bool front_end_service_added_ = false;
};

}  // namespace machine
