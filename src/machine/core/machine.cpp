/*
 * Runs a program against modelled time. Costs and idles move now_ forward, and process_events
 * turns the time passed into keys, timer requests, handler calls or the end of the run.
 * next_event_ holds the time at which a safe point must next do that work; code that may have made
 * something deliverable sets it to now_ to force a look. A run ends by an exception: end_run
 * throws RunEnded through the program, and run catches it and then calls the end hooks.
 */
#include "machine/core/machine.h"

#include <chrono>
#include <thread>

#include "machine/devices/display/display_adapter.h"
#include "machine/devices/opl/opl2.h"
#include "machine/devices/soundblaster/sb16.h"
#include "machine/runtime/console.h"
#include "machine/runtime/dos_files.h"
#include "machine/runtime/exit_list.h"
#include "machine/runtime/graphics.h"
#include "machine/runtime/memory.h"

namespace machine {

namespace {

// A realtime run without a live capture device follows the host's monotonic clock.
class HostMonotonicClock : public MasterClock {
 public:
  HostMonotonicClock() : start_(std::chrono::steady_clock::now()) {}
  int64_t now_cycles() override {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now() - start_).count();
    // The product is taken in 128 bits because nanoseconds times the input rate outgrows 64 bits
    // in a long run.
    return static_cast<int64_t>(static_cast<__int128>(ns) * pit_input_hz / 1000000000);
  }
  void wait_until(int64_t target_cycles) override {
    const auto ns = static_cast<int64_t>(static_cast<__int128>(target_cycles) * 1000000000 / pit_input_hz);
    std::this_thread::sleep_until(start_ + std::chrono::nanoseconds(ns));
  }
 private:
  std::chrono::steady_clock::time_point start_;
};

// Realtime pacing sleeps in batches: the machine may fall this far behind its
// master clock before it sleeps again, which keeps host wake-ups few.
constexpr int64_t pacing_batch_cycles = pit_input_hz / 100;   // 10 ms
}  // namespace

const char* end_reason_name(EndReason reason) {
  switch (reason) {
    case EndReason::program: return "program";
    case EndReason::stop_at: return "stop-at";
    case EndReason::end_of_input: return "end-of-input";
    case EndReason::no_key_input: return "no-key-input";
    case EndReason::window_closed: return "window-closed";
    case EndReason::fault: return "fault";
  }
  // Reached by a value that none of the cases names.
  return "fault";
}

constinit thread_local Machine* Machine::current_ = nullptr;
// Scopes nest: each remembers the machine it displaced, so they must end in reverse order on the
// same thread.
Machine::Scope::Scope(Machine& m) : previous_(current_) { current_ = &m; }
Machine::Scope::~Scope() { current_ = previous_; }

Machine::Machine(MachineConfig config)
    : config_(std::move(config)), bios_(*this) {
  vectors_.fill(nullptr);
  // Vector 8 belongs to request 0, the timer: deliver_interrupt looks up 8 + irq.
  vectors_[8] = &bios_int8_routine;
  bus_.attach(Pit::counter0_port, Pit::command_port, &pit_);
  bus_.attach(Pit::speaker_gate_port, Pit::speaker_gate_port, &pit_);
  bus_.attach(Pic::command_port, Pic::mask_port, &pic_);
  if (config_.sb_base) {
    sb16_ = std::make_unique<Sb16>(*config_.sb_base);
    bus_.attach(*config_.sb_base, static_cast<uint16_t>(*config_.sb_base + 0xF), sb16_.get());
  }
  if (config_.opl_present) {
    opl_ = std::make_unique<Opl2>();
    bus_.attach(Opl2::address_port, Opl2::data_port, opl_.get());
  }
  display_ = std::make_unique<DisplayAdapter>();
  console_ = std::make_unique<Console>(*this, *display_);
  graphics_ = std::make_unique<Graphics>(*this, *display_);
  exit_list_ = std::make_unique<ExitList>();
  memory_ = std::make_unique<ConventionalMemory>(config_.conventional_memory_bytes);
  files_ = std::make_unique<DosFiles>(config_.dos_directory);
  if (config_.pacing == Pacing::realtime) master_clock_ = std::make_unique<HostMonotonicClock>();
  if (config_.stop_at_cycles) stop_at_cycles_ = *config_.stop_at_cycles;
  // Comes last, since it needs the stop time set above; it replaces the initial next_event_ of 0.
  recompute_next_event();
}

// Defined here, where the device and service types are complete; the header only declares them,
// and unique_ptr must see the whole type to delete it.
Machine::~Machine() = default;

// Calls no handler itself: a waiting request is delivered at the next safe point.
void Machine::sti() {
  if_ = true;
  next_event_ = now_;   // a request may have been waiting for the flag
}

void Machine::add_key_source(std::unique_ptr<KeySource> source) {
  key_sources_.push_back(std::move(source));
  refresh_key_schedule();
  events_changed();
}

// The pointer is borrowed, so the signal must outlive its use here. It is kept even without a
// card, and then still counts in card_input_consumed.
void Machine::set_card_input(CardInputSignal* input) {
  card_input_ = input;
  if (sb16_) sb16_->set_input(input);
}

void Machine::set_master_clock(std::unique_ptr<MasterClock> clock) { master_clock_ = std::move(clock); }
void Machine::add_host_service(std::function<void()> service) { host_services_.push_back(std::move(service)); }
void Machine::add_end_of_run_hook(std::function<void(int64_t)> hook) { end_hooks_.push_back(std::move(hook)); }

// With no sources this leaves no next key and the sources exhausted. It must run again whenever a
// source is added or has handed over keys, as the event code reads only the cached values.
void Machine::refresh_key_schedule() {
  next_key_cycles_ = INT64_MAX;
  key_sources_exhausted_ = true;
  for (const auto& source : key_sources_) {
    if (auto t = source->next_key_cycles()) next_key_cycles_ = std::min(next_key_cycles_, *t);
    if (!source->exhausted()) key_sources_exhausted_ = false;
  }
}

void Machine::deliver_due_keys() {
  ++wakeups_;
  for (auto& source : key_sources_) source->deliver_due(now_, bios_);
  refresh_key_schedule();
}

// Also runs nested, from safe points inside a handler: keys and timer requests are still taken in
// there, but no second handler starts.
void Machine::process_events() {
  for (;;) {
    if (now_ >= stop_at_cycles_ && !ending_) end_run(EndReason::stop_at, 0);
    if (now_ >= next_key_cycles_) deliver_due_keys();
    // Catches up on each timer period that has passed. irq0_raised must move the next time on, or
    // this loop would not end.
    while (now_ >= pit_.next_irq0_cycles()) {
      pic_.raise(0);
      pit_.irq0_raised();
    }
    if (if_ && !in_interrupt_) {
      const int irq = pic_.deliverable();
      if (irq >= 0) {
        deliver_interrupt(irq);
        // The handler took machine time, so more may be due by now: start again from the stop
        // time.
        continue;
      }
    }
    break;
  }
  recompute_next_event();
}

// Request 0, for example, calls vectors_[8]. With a null vector the request is still acknowledged
// and counted, and its time charged. If the handler ends the run, the exception skips the lines
// after the call, and run clears in_interrupt_ instead.
void Machine::deliver_interrupt(int irq) {
  pic_.acknowledge(irq);
  ++wakeups_;
  if (irq == 0) ++irq0_delivered_;
  const bool saved_if = if_;
  if_ = false;   // the CPU clears the flag on entry; IRET restores it
  in_interrupt_ = true;
  now_ += runtime_call_cycles;
  recompute_next_event();   // the handler's safe points look only at what is still to come
  if (InterruptHandler handler = vectors_[8 + irq]) handler();
  in_interrupt_ = false;
  if_ = saved_if;
  // Requests raised during the handler could not be delivered there; this makes the next safe
  // point look for them.
  next_event_ = now_;
}

bool Machine::key_input_exhausted() const {
  return !interactive_keyboard_ && !bios_.key_waiting() && key_sources_exhausted_;
}

bool Machine::card_input_consumed() { return !card_input_ || card_input_->consumed_by(now_); }

void Machine::wait_for_key() {
  // A loop, because idle also returns after a timer interrupt that brought no key.
  while (!bios_.key_waiting()) {
    if (key_input_exhausted())
      end_run(EndReason::no_key_input, 3,
              "feldhell: the program is waiting for a key, and no key input is left");
    idle();
  }
}

void Machine::idle() {
  // With the flag off, or inside a handler, no interrupt could be delivered to end the halt.
  if (!if_ || in_interrupt_)
    end_run(EndReason::fault, 4, "feldhell: the program halted with interrupts disabled; it could never go on");
  // Nothing can change: no key can come, and the recording is over.
  if (!ending_ && key_input_exhausted() && card_input_consumed()) end_run(EndReason::end_of_input, 0);
  // Every change that can bring an event forward sets next_event_ to now:
  // settle that first; an interrupt or a key then ends the halt at once.
  if (next_event_ <= now_) {
    const uint64_t wakeups_before = wakeups_;
    process_events();
    // Something arrived while settling, so the halt is over without time moving on.
    if (wakeups_ != wakeups_before) return;
  }
  if (card_input_) card_input_->prepare();
  // next_event_ may lie in the past; the maximum keeps time from running backwards.
  const int64_t target = std::max(next_event_, now_);
  pace_to(target);
  now_ = target;
  // Fast runs do not pass through follow_master_clock, which calls the services in realtime, so
  // they are called here once in 4096 idles that get this far.
  if (config_.pacing == Pacing::fast && !host_services_.empty() && ++idles_since_service_ >= 4096) {
    idles_since_service_ = 0;
    run_host_services();
  }
  process_events();
}

// Handler time counts towards the wait. From 5000, a wait of 1000 with an event at 5400 steps to
// 5400; if its handler takes 100, the next step starts at 5500 and still ends at 6000. A handler
// that runs past the end makes the wait longer.
void Machine::wait_cycles(int64_t cycles) {
  const int64_t until = now_ + cycles;
  while (now_ < until) {
    recompute_next_event();
    const int64_t step_to = std::min(until, std::max(next_event_, now_));
    pace_to(step_to);
    now_ = step_to;
    process_events();
  }
}

void Machine::follow_master_clock(int64_t target_cycles) {
  if (!master_clock_) return;
  if (master_clock_->now_cycles() >= target_cycles) return;
  run_host_services();
  // Sleeping beyond the target lets the clock get ahead, so later calls return at once until the
  // machine has used up the batch.
  master_clock_->wait_until(target_cycles + pacing_batch_cycles);
}

void Machine::run_host_services() {
  for (auto& service : host_services_) service();
}

void Machine::end_run(EndReason reason, int status, std::string message) {
  // Set before the throw, so that code run while the program unwinds does not meet the stop time
  // or the end of input again.
  ending_ = true;
  throw RunEnded{reason, status, std::move(message)};
}

// The exit status reaches the result only through RunEnded. Any other exception leaves run without
// calling the end hooks.
Machine::RunResult Machine::run(const std::function<int()>& entry) {
  Scope scope(*this);
  RunResult result;
  try {
    const int status = entry();
    exit_list_->exit_program(status);   // returning from main exits as the run time does
  } catch (const RunEnded& ended) {
    result.ended_by = ended.reason;
    result.exit_status = ended.status;
    result.message = ended.message;
  }
  ending_ = true;
  // The run may have ended inside a handler, which then never got to clear this.
  in_interrupt_ = false;
  for (auto& hook : end_hooks_) hook(now_);
  return result;
}

}  // namespace machine
