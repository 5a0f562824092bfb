#pragma once
// The machine: a small deterministic PC. One thread runs the program; time
// advances only by modelled costs and idles; the timer interrupt is delivered
// at safe points (every run-time call and port access).
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "machine/core/clock.h"
#include "machine/core/port_bus.h"
#include "machine/core/run_ended.h"
#include "machine/devices/bios/bios.h"
#include "machine/devices/pic/pic.h"
#include "machine/devices/timer/pit.h"

namespace machine {

class Sb16;
class Opl2;
class DisplayAdapter;
class Console;
class Graphics;
class ExitList;
class ConventionalMemory;
class DosFiles;
class CardInputSignal;

using InterruptHandler = void (*)();

enum class Pacing { fast, realtime };

// Where the radio's audio is plugged into the card.
enum class InputJack { mic, line };

struct MachineConfig {
  Pacing pacing = Pacing::fast;
  std::optional<uint16_t> sb_base = uint16_t{0x220};
  bool opl_present = true;
  bool vga_driver_present = true;
  uint32_t conventional_memory_bytes = 560 * 1024;   // free to the program after DOS
  std::optional<int64_t> stop_at_cycles;
  bool echo_console_to_stdout = false;   // with no window, printed text also goes to stdout
  InputJack input_jack = InputJack::mic;
  std::string dos_directory = ".";   // the program's current directory (its files)
};

// A source of key presses at machine times: a key script, or a window.
class KeySource {
 public:
  virtual ~KeySource() = default;
  // The machine time of the next key this source will deliver by itself, if any.
  virtual std::optional<int64_t> next_key_cycles() const = 0;
  // Hands the keys that are due at now_cycles to the BIOS.
  virtual void deliver_due(int64_t now_cycles, Bios& bios) = 0;
  // No key can ever come from this source again.
  virtual bool exhausted() const = 0;
};

// The clock that realtime pacing follows.
class MasterClock {
 public:
  virtual ~MasterClock() = default;
  virtual int64_t now_cycles() = 0;                 // machine time the clock allows
  virtual void wait_until(int64_t target_cycles) = 0;   // sleep until now_cycles() >= target
};

class Machine {
 public:
  explicit Machine(MachineConfig config);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // The machine whose program runs on this thread (set by run(), or by a Scope).
  static Machine& current() { return *current_; }
  static bool has_current() { return current_ != nullptr; }
  class Scope {
   public:
    explicit Scope(Machine& m);
    ~Scope();
   private:
    Machine* previous_;
  };

  const MachineConfig& config() const { return config_; }

  // ---- time ----
  int64_t now_cycles() const { return now_; }
  // A modelled cost, then a safe point.
  void advance(int64_t cycles) {
    now_ += cycles;
    safe_point();
  }
  void safe_point() {
    if (now_ >= next_event_) process_events();
  }
  // The stand-in for HLT: time jumps to the next event. In realtime mode it
  // waits for the master clock first.
  void idle();
  // Lets time pass as a busy wait would (the run time's delay).
  void wait_cycles(int64_t cycles);

  // ---- CPU ----
  bool interrupt_flag() const { return if_; }
  void cli() { if_ = false; }
  void sti();
  InterruptHandler vector(uint8_t number) const { return vectors_[number]; }
  void set_vector(uint8_t number, InterruptHandler handler) { vectors_[number] = handler; }
  bool in_interrupt() const { return in_interrupt_; }
  uint64_t irq0_delivered() const { return irq0_delivered_; }

  // ---- ports ----
  uint8_t port_in(uint16_t port) {
    now_ += port_access_cycles;
    const uint8_t value = bus_.read(port, now_);
    safe_point();
    return value;
  }
  void port_out(uint16_t port, uint8_t value) {
    now_ += port_access_cycles;
    bus_.write(port, value, now_);
    // End of interrupt, mask or timer change: look at the events again. Inside
    // a handler nothing can be delivered before it returns (which looks again
    // anyway), so there only the time of the next event can change.
    if (port == Pic::command_port || port == Pic::mask_port || port == Pit::counter0_port) {
      if (in_interrupt_)
        recompute_next_event();
      else
        next_event_ = now_;
    }
    safe_point();
  }
  PortBus& bus() { return bus_; }

  // ---- devices ----
  Pit& pit() { return pit_; }
  Pic& pic() { return pic_; }
  Bios& bios() { return bios_; }
  Sb16* sound_card() { return sb16_.get(); }
  Opl2* fm() { return opl_.get(); }
  DisplayAdapter& display() { return *display_; }

  // ---- run-time services ----
  Console& console() { return *console_; }
  Graphics& graphics() { return *graphics_; }
  ExitList& exit_list() { return *exit_list_; }
  ConventionalMemory& memory() { return *memory_; }
  DosFiles& files() { return *files_; }

  // ---- the outside world ----
  void add_key_source(std::unique_ptr<KeySource> source);
  // A window's keyboard: keys can come at any time, so a wait for a key never ends the run.
  void set_interactive_keyboard(bool interactive) { interactive_keyboard_ = interactive; }
  bool interactive_keyboard() const { return interactive_keyboard_; }
  void set_card_input(CardInputSignal* input);
  void set_master_clock(std::unique_ptr<MasterClock> clock);
  // Called from the pacing points (about every 10 ms of host time): window, live audio.
  void add_host_service(std::function<void()> service);
  // Called with the final machine time when the run ends (flush audio, etc.).
  void add_end_of_run_hook(std::function<void(int64_t)> hook);

  // True when no key can ever arrive: no interactive keyboard, every source
  // exhausted, nothing in the BIOS buffer.
  bool key_input_exhausted() const;
  // Waits (idling) until a key is in the BIOS buffer; ends the run with
  // no-key-input when none can ever come.
  void wait_for_key();

  // ---- running ----
  struct RunResult {
    EndReason ended_by = EndReason::program;
    int exit_status = 0;
    std::string message;
  };
  RunResult run(const std::function<int()>& entry);
  // Ends the run now: unwinds the program with RunEnded.
  [[noreturn]] void end_run(EndReason reason, int status, std::string message = {});
  bool ending() const { return ending_; }
  // The program has begun to exit: no further stop-at or end-of-input ends.
  void end_run_pending() { ending_ = true; }

  // Forces the next safe point to look at events again (after a device changed them).
  void events_changed() { next_event_ = now_; }

 private:
  // constinit: a plain thread-local slot, read without an initialisation check.
  static constinit thread_local Machine* current_;
  void process_events();
  void recompute_next_event() {
    int64_t next = std::min(pit_.next_irq0_cycles(), std::max(next_key_cycles_, now_));
    if (!ending_) next = std::min(next, stop_at_cycles_);
    next_event_ = next;
  }
  void deliver_due_keys();
  void refresh_key_schedule();
  void deliver_interrupt(int irq);
  // Fast runs never wait; realtime runs wait for the master clock.
  void pace_to(int64_t target_cycles) {
    if (config_.pacing == Pacing::realtime) follow_master_clock(target_cycles);
  }
  void follow_master_clock(int64_t target_cycles);
  void run_host_services();
  bool card_input_consumed();   // no card input, or a finite one that has ended

  MachineConfig config_;
  int64_t now_ = 0;
  int64_t next_event_ = 0;
  bool if_ = true;
  bool in_interrupt_ = false;
  bool ending_ = false;
  uint64_t irq0_delivered_ = 0;
  std::array<InterruptHandler, 256> vectors_{};

  PortBus bus_;
  Pit pit_;
  Pic pic_;
  Bios bios_;
  std::unique_ptr<Sb16> sb16_;
  std::unique_ptr<Opl2> opl_;
  std::unique_ptr<DisplayAdapter> display_;
  std::unique_ptr<Console> console_;
  std::unique_ptr<Graphics> graphics_;
  std::unique_ptr<ExitList> exit_list_;
  std::unique_ptr<ConventionalMemory> memory_;
  std::unique_ptr<DosFiles> files_;

  std::vector<std::unique_ptr<KeySource>> key_sources_;
  bool interactive_keyboard_ = false;
  CardInputSignal* card_input_ = nullptr;
  std::unique_ptr<MasterClock> master_clock_;
  std::vector<std::function<void()>> host_services_;
  std::vector<std::function<void(int64_t)>> end_hooks_;
  // Cached so that the per-interrupt bookkeeping makes no virtual calls.
  int64_t next_key_cycles_ = INT64_MAX;   // the earliest key a source will deliver
  int64_t stop_at_cycles_ = INT64_MAX;
  bool key_sources_exhausted_ = true;
  uint64_t wakeups_ = 0;   // interrupts delivered and keys arrived: what ends a halt
  uint32_t idles_since_service_ = 0;
};

}  // namespace machine
