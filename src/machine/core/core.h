#pragma once
// The machine's core: machine time, the event queue and pacing, the CPU state
// the program sees (interrupt flag, vectors, whether a handler runs, safe
// points), the port bus, and the end of a run.
//
// The core knows no device. Devices with events of their own register as
// timed devices and say when their next event moves; the interrupt
// controller tells the core which request may be taken; inputs that can run
// out (a recording, a key script) say when they are over; and routines of the
// machine's ROM get entry points the vector table can hold.
//
// One thread runs the program; time advances only by modelled costs and
// idles; interrupts are delivered at safe points (every run-time call and
// port access), with the flag cleared, and handlers run to completion.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "machine/core/clock.h"
#include "machine/core/device_interfaces.h"
#include "machine/core/port_bus.h"
#include "machine/core/run_ended.h"

namespace machine {

class Core final {
 public:
  Core(Pacing pacing, std::optional<int64_t> stop_at_cycles);
  ~Core();
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  // Makes this the core whose ROM entry points run on this thread (set by
  // run(), or by the board's Scope). Everything else reaches the board, and
  // through it the core, by the board's one ambient pointer, Pc::current().
  class Scope {
   public:
    explicit Scope(Core& core);
    ~Scope();
   private:
    Core* previous_;
  };

  Pacing pacing() const { return pacing_; }
  // Realtime pacing sleeps in batches: the machine may fall this far behind
  // its master clock before it sleeps again, which keeps host wake-ups few.
  // Short for a live audio device (a playback queue of 40 ms is fed from the
  // pacing points); 20 ms for a radio's lines; a window's frame time for a
  // person watching only a window (it draws at most once a frame, and a key
  // is still answered within one); long for a run that only writes files.
  static constexpr int64_t live_pacing_batch_cycles = pit_input_hz / 100;        // 10 ms
  static constexpr int64_t watched_pacing_batch_cycles = pit_input_hz / 50;      // 20 ms
  static constexpr int64_t viewed_pacing_batch_cycles = pit_input_hz / 25;       // 40 ms
  static constexpr int64_t unwatched_pacing_batch_cycles = pit_input_hz / 10;    // 100 ms
  void set_pacing_batch(int64_t cycles) { pacing_batch_cycles_ = cycles; }
  int64_t pacing_batch_cycles() const { return pacing_batch_cycles_; }

  // ---- time ----
  int64_t now_cycles() const { return now_; }
  // What devices are given to reach the core.
  Timeline& timeline() { return timeline_; }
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
  // The same halt where the program has nothing to do but wait for input (a
  // key, the radio's audio). When every input is over and the run has no
  // stop-at, nothing can change any more: the run ends here (end of input).
  // A plain halt never ends the run that way, so a program still busy (text
  // still on its way out) is never cut short.
  void idle_awaiting_input();
  // Lets time pass as a busy wait would (the run time's delay).
  void wait_cycles(int64_t cycles);

  // ---- CPU ----
  bool interrupt_flag() const { return if_; }
  void cli() { if_ = false; }
  void sti();
  InterruptHandler vector(uint8_t number) const { return vectors_[number]; }
  void set_vector(uint8_t number, InterruptHandler handler) { vectors_[number] = handler; }
  bool in_interrupt() const { return in_interrupt_; }
  uint64_t interrupts_delivered(int irq) const { return delivered_[static_cast<size_t>(irq & 15)]; }
  // An entry point for a ROM routine (a handful of slots).
  InterruptHandler rom_entry(RomRoutine& routine);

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
    safe_point();
  }
  PortBus& bus() { return bus_; }

  // ---- what devices and the board plug in (none of them owned) ----
  void add_timed_device(TimedDevice& device);
  // Kept by the device, run by the core at its times.
  void add_periodic_request(PeriodicRequest& request);
  void set_interrupt_controller(InterruptController& controller) {
    interrupts_ = &controller;
    requests_ = &controller.requests();
  }
  void add_finite_input(FiniteInput& input) {
    inputs_.push_back(&input);
    inputs_quiet_until_ = 0;
  }
  void add_halt_listener(HaltListener& listener) { halt_listeners_.push_back(&listener); }
  void remove_halt_listener(HaltListener& listener) { std::erase(halt_listeners_, &listener); }
  void schedule_changed();
  void interrupts_changed() { timeline_.interrupts_changed(); }

  // ---- the host ----
  void set_master_clock(std::unique_ptr<MasterClock> clock);
  // Called at the pacing points (about every 10 ms of host time in realtime,
  // every few thousand halts in fast mode): the window, live audio.
  void add_host_service(std::function<void()> service);
  // Called with the final machine time when the run ends (flush audio, etc.).
  void add_end_of_run_hook(std::function<void(int64_t)> hook);
  // True when every finite input is over: nothing outside can change any more.
  bool inputs_over();

  // ---- running ----
  struct RunResult {
    EndReason ended_by = EndReason::program;
    int exit_status = 0;
    std::string message;
  };
  // Runs the program's entry on this thread until it or the machine ends the run.
  RunResult run(const std::function<int()>& entry);
  // Ends the run now: unwinds the program with RunEnded.
  [[noreturn]] void end_run(EndReason reason, int status, std::string message = {});
  bool ending() const { return ending_; }
  // Every end the program did not ask for (stop-at, end of input, no key
  // left, a signal, a closed window, a broken recording, a fault): the
  // program is terminated now, through the termination handler if there is
  // one (the run time runs the program's exit list, as at a Ctrl-Break, so
  // that what it switched on is switched off), then the run ends. A program
  // already on its way out ends at once.
  [[noreturn]] void terminate(EndReason reason, int status, std::string message = {});
  // From outside (a window closed, a signal): as terminate, unless the
  // program is already on its way out, which then finishes as it was.
  void request_end(EndReason reason, int status) {
    if (!ending_) terminate(reason, status);
  }
  // Runs the program's exit routines (and marks the run as ending).
  void set_termination_handler(std::function<void()> handler) { terminate_ = std::move(handler); }
  // A flag set from outside the run's thread (a signal handler): non-zero is
  // the status to end with, and the run ends as request_end(signal) at the
  // next event.
  void set_stop_request(const std::atomic<int>* flag) { stop_request_ = flag; }
  // The program has begun to exit: no further stop-at or end-of-input ends.
  void end_run_pending() { ending_ = true; }

 private:
  // The ROM entry points are plain function pointers (the program saves and
  // calls them as interrupt vectors), so they find their core here.
  // constinit: a plain thread-local slot, read without an initialisation check.
  static constinit thread_local Core* current_;
  static constexpr size_t rom_slots = 4;
  template <size_t Slot>
  static void rom_trampoline() {
    current_->rom_[Slot]->run();
  }

  struct Timed {
    TimedDevice* device;
    int64_t next_cycles;
  };

  void process_events();
  void take_stop_request();
  void recompute_next_event() {
    next_event_ = std::min({ending_ ? INT64_MAX : stop_at_cycles_, next_device_cycles_, next_periodic_cycles_});
  }
  void raise_periodic_requests() {
    int64_t next = INT64_MAX;
    for (PeriodicRequest* p : periodic_) {
      while (now_ >= p->next_cycles) {
        p->line.raise();
        p->next_cycles += p->period_cycles;
      }
      next = std::min(next, p->next_cycles);
    }
    next_periodic_cycles_ = next;
  }
  // The earliest of the timed devices' events and of the periodic requests.
  void refresh_next_device_event() {
    int64_t next = INT64_MAX;
    for (const Timed& t : timed_) next = std::min(next, t.next_cycles);
    next_device_cycles_ = next;
    next = INT64_MAX;
    for (const PeriodicRequest* p : periodic_) next = std::min(next, p->next_cycles);
    next_periodic_cycles_ = next;
  }
  void run_due_devices();
  void deliver_interrupt(int irq);
  // The halt of idle() and idle_awaiting_input().
  void halt();
  // Fast runs never wait; realtime runs wait for the master clock.
  void pace_to(int64_t target_cycles) {
    if (pacing_ == Pacing::realtime) follow_master_clock(target_cycles);
  }
  void follow_master_clock(int64_t target_cycles);
  void run_host_services();

  Pacing pacing_;
  int64_t pacing_batch_cycles_ = live_pacing_batch_cycles;
  int64_t now_ = 0;
  int64_t next_event_ = 0;
  int64_t stop_at_cycles_ = INT64_MAX;
  bool if_ = true;
  bool in_interrupt_ = false;
  bool ending_ = false;
  std::array<uint64_t, 16> delivered_{};
  uint64_t wakeups_ = 0;   // interrupts delivered and device events: what ends a halt
  uint32_t idles_since_service_ = 0;
  std::array<InterruptHandler, 256> vectors_{};
  std::array<RomRoutine*, rom_slots> rom_{};
  size_t rom_used_ = 0;

  PortBus bus_;
  Timeline timeline_;
  std::vector<Timed> timed_;
  std::vector<PeriodicRequest*> periodic_;
  int64_t next_device_cycles_ = INT64_MAX;
  int64_t next_periodic_cycles_ = INT64_MAX;
  InterruptController* interrupts_ = nullptr;
  // The controller's latches: nothing to ask while all are clear (none until a controller is set).
  static constexpr InterruptRequests no_requests{};
  const InterruptRequests* requests_ = &no_requests;
  std::vector<FiniteInput*> inputs_;
  // Before this time the inputs need not be asked whether they are over
  // (FiniteInput::over_not_before); a device's event or a change of the
  // schedule clears it.
  int64_t inputs_quiet_until_ = 0;
  std::vector<HaltListener*> halt_listeners_;
  std::unique_ptr<MasterClock> master_clock_;
  std::vector<std::function<void()>> host_services_;
  std::vector<std::function<void(int64_t)>> end_hooks_;
  std::function<void()> terminate_;
  const std::atomic<int>* stop_request_ = nullptr;
};

}  // namespace machine
