#include "machine/core/core.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace machine {

namespace {

// A realtime run without a live capture device follows the host's monotonic clock.
class HostMonotonicClock : public MasterClock {
 public:
  HostMonotonicClock() : start_(std::chrono::steady_clock::now()) {}
  int64_t now_cycles() override {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now() - start_).count();
    return static_cast<int64_t>(static_cast<__int128>(ns) * pit_input_hz / 1000000000);
  }
  void wait_until(int64_t target_cycles) override {
    const auto ns = static_cast<int64_t>(static_cast<__int128>(target_cycles) * 1000000000 / pit_input_hz);
    std::this_thread::sleep_until(start_ + std::chrono::nanoseconds(ns));
  }
 private:
  std::chrono::steady_clock::time_point start_;
};

// In fast mode the host services run after this many halts.
constexpr uint32_t fast_idles_per_service = 4096;
}  // namespace

const char* end_reason_name(EndReason reason) {
  switch (reason) {
    case EndReason::program: return "program";
    case EndReason::stop_at: return "stop-at";
    case EndReason::end_of_input: return "end-of-input";
    case EndReason::no_key_input: return "no-key-input";
    case EndReason::window_closed: return "window-closed";
    case EndReason::signal: return "signal";
    case EndReason::input_error: return "input-error";
    case EndReason::fault: return "fault";
  }
  return "fault";
}

constinit thread_local Core* Core::current_ = nullptr;
Core::Scope::Scope(Core& core) : previous_(current_) { current_ = &core; }
Core::Scope::~Scope() { current_ = previous_; }

Core::Core(Pacing pacing, std::optional<int64_t> stop_at_cycles) : pacing_(pacing) {
  timeline_.now_cycles_ = &now_;
  timeline_.next_event_cycles_ = &next_event_;
  timeline_.in_interrupt_ = &in_interrupt_;
  timeline_.core_ = this;
  timeline_.reschedule_ = [](void* core) { static_cast<Core*>(core)->schedule_changed(); };
  vectors_.fill(nullptr);
  rom_.fill(nullptr);
  if (pacing_ == Pacing::realtime) master_clock_ = std::make_unique<HostMonotonicClock>();
  if (stop_at_cycles) stop_at_cycles_ = *stop_at_cycles;
  recompute_next_event();
}

Core::~Core() = default;

InterruptHandler Core::rom_entry(RomRoutine& routine) {
  static constexpr InterruptHandler entries[rom_slots] = {&rom_trampoline<0>, &rom_trampoline<1>,
                                                          &rom_trampoline<2>, &rom_trampoline<3>};
  for (size_t i = 0; i < rom_used_; ++i)
    if (rom_[i] == &routine) return entries[i];
  if (rom_used_ == rom_slots) return nullptr;
  rom_[rom_used_] = &routine;
  return entries[rom_used_++];
}

void Core::sti() {
  if_ = true;
  next_event_ = now_;   // a request may have been waiting for the flag
}

void Core::add_periodic_request(PeriodicRequest& request) {
  periodic_.push_back(&request);
  schedule_changed();
}

void Core::add_timed_device(TimedDevice& device) {
  timed_.push_back(Timed{&device, device.next_event_cycles()});
  schedule_changed();
}

void Core::schedule_changed() {
  inputs_quiet_until_ = 0;
  for (Timed& t : timed_) t.next_cycles = t.device->next_event_cycles();
  refresh_next_device_event();
  if (in_interrupt_)
    recompute_next_event();
  else
    next_event_ = now_;
}

void Core::set_master_clock(std::unique_ptr<MasterClock> clock) { master_clock_ = std::move(clock); }
void Core::add_host_service(std::function<void()> service) { host_services_.push_back(std::move(service)); }
void Core::add_end_of_run_hook(std::function<void(int64_t)> hook) { end_hooks_.push_back(std::move(hook)); }

bool Core::inputs_over() {
  if (now_ < inputs_quiet_until_) return false;
  for (FiniteInput* input : inputs_) {
    if (!input->input_over(now_)) {
      // The later inputs are asked only once this one is over.
      inputs_quiet_until_ = input->over_not_before(now_);
      return false;
    }
  }
  return true;
}

// An outside request to stop is looked at now and then: every few thousand
// halts, before each realtime sleep, and in waits; a fraction of a second of
// machine time at most.
void Core::take_stop_request() {
  if (!stop_request_) return;
  const int code = stop_request_->load(std::memory_order_relaxed);
  if (code == 0 || ending_) return;
  request_end(EndReason::signal, code);
}

void Core::process_events() {
  for (;;) {
    if (now_ >= stop_at_cycles_ && !ending_) terminate(EndReason::stop_at, 0);
    if (now_ >= next_device_cycles_) run_due_devices();
    if (now_ >= next_periodic_cycles_) raise_periodic_requests();
    if (!requests_->latched || !if_ || in_interrupt_) break;
    const int irq = interrupts_->take_request();
    if (irq < 0) break;
    deliver_interrupt(irq);
    // The handler's safe points kept next_event_ the earliest event (it was
    // made before the handler, and every change since made it again or
    // brought it to the time of the change): with nothing due and no
    // request, it stands. A run that began to end there may drop its stop-at.
    if (now_ < next_event_ && !requests_->latched && !ending_) return;
  }
  recompute_next_event();
}

void Core::run_due_devices() {
  inputs_quiet_until_ = 0;
  int64_t next = INT64_MAX;
  for (Timed& t : timed_) {
    if (now_ >= t.next_cycles) {
      const TimedDevice::Ran ran = t.device->run_due(now_);
      if (ran.woke) ++wakeups_;
      t.next_cycles = ran.next_event_cycles;
    }
    next = std::min(next, t.next_cycles);
  }
  next_device_cycles_ = next;
}

// Taken with the flag set and no handler running (process_events looks);
// the handler's safe points look only at what is still to come, and the
// events are looked at again when it returns.
inline void Core::deliver_interrupt(int irq) {
  ++wakeups_;
  ++delivered_[static_cast<size_t>(irq & 15)];
  if_ = false;   // the CPU clears the flag on entry; IRET restores it
  in_interrupt_ = true;
  now_ += runtime_call_cycles;
  recompute_next_event();
  if (InterruptHandler handler = vectors_[static_cast<size_t>(8 + irq)]) handler();
  in_interrupt_ = false;
  if_ = true;
}

void Core::idle_awaiting_input() {
  // Nothing can change: no key can come, and the recording is over. With a
  // stop-at, that is the end instead.
  // (Looked at first: until then the inputs are known not to be over.)
  if (now_ >= inputs_quiet_until_ && !ending_ && if_ && !in_interrupt_ && stop_at_cycles_ == INT64_MAX &&
      inputs_over())
    terminate(EndReason::end_of_input, 0);
  halt();
}

void Core::idle() { halt(); }

inline void Core::halt() {
  if (!if_ || in_interrupt_)
    terminate(EndReason::fault, 4, "feldhell: the program halted with interrupts disabled; it could never go on");
  // Every change that can bring an event forward sets next_event_ to now:
  // settle that first; an interrupt or a key then ends the halt at once.
  if (next_event_ <= now_) {
    const uint64_t wakeups_before = wakeups_;
    process_events();
    if (wakeups_ != wakeups_before) return;
  }
  for (HaltListener* listener : halt_listeners_) listener->before_halt();
  const int64_t target = std::max(next_event_, now_);
  pace_to(target);
  now_ = target;
  if (++idles_since_service_ >= fast_idles_per_service) [[unlikely]] {
    idles_since_service_ = 0;
    take_stop_request();
    if (pacing_ == Pacing::fast && !host_services_.empty()) run_host_services();
  }
  process_events();
}

void Core::wait_cycles(int64_t cycles) {
  const int64_t until = now_ + cycles;
  take_stop_request();
  while (now_ < until) {
    recompute_next_event();
    const int64_t step_to = std::min(until, std::max(next_event_, now_));
    pace_to(step_to);
    now_ = step_to;
    process_events();
  }
}

void Core::follow_master_clock(int64_t target_cycles) {
  take_stop_request();
  if (!master_clock_) return;
  const int64_t clock_cycles = master_clock_->now_cycles();
  if (clock_cycles >= target_cycles) return;
  // A short wait: the front-ends are served, then the sleep goes a batch
  // beyond the clock (not beyond the target: after a long wait the clock is
  // level with machine time, and that would leave up to two batches without
  // output), so that the machine runs a batch between wake-ups and the
  // front-ends are served again a batch later. Machine time never runs ahead
  // of the clock, so the target is within that batch.
  if (target_cycles - now_ <= pacing_batch_cycles_) {
    run_host_services();
    master_clock_->wait_until(std::max(target_cycles, clock_cycles + pacing_batch_cycles_));
    return;
  }
  // A long wait (the BIOS tick's 55 ms while the program busy-waits on it) is
  // taken a batch at a time, machine time moved on to each step (nothing is
  // due before the target) and the front-ends served there: live output is
  // made and keys are looked for every batch, not once a wait. Steps are
  // counted from machine time, not read back from the clock: a stalled clock
  // (a capture device that stopped delivering) returns from its waits by the
  // host's time without moving. Each step sleeps until the clock reaches it,
  // the last one too, so that the output is made as far as the clock has
  // come, as it is at the short waits' sleeps. (Counted from the clock, which
  // a short wait leaves a batch ahead, the first step was two batches long;
  // sleeping a batch beyond its steps, a long wait left the output a batch
  // further behind the clock than the short waits do. Either way a playback
  // device's queue fell by 10 to 20 ms as a run of long waits began or ended,
  // and a queue kept at 40 ms ran low and had silence inserted.)
  for (;;) {
    run_host_services();
    const int64_t step = std::min(target_cycles, now_ + pacing_batch_cycles_);
    master_clock_->wait_until(step);
    if (step >= target_cycles) return;
    now_ = step;
  }
}

void Core::run_host_services() {
  for (auto& service : host_services_) service();
  // A service may have brought keys or moved an event.
  schedule_changed();
}

void Core::terminate(EndReason reason, int status, std::string message) {
  if (!ending_ && terminate_) terminate_();
  end_run(reason, status, std::move(message));
}

void Core::end_run(EndReason reason, int status, std::string message) {
  ending_ = true;
  throw RunEnded{reason, status, std::move(message)};
}

Core::RunResult Core::run(const std::function<int()>& entry) {
  Scope scope(*this);
  RunResult result;
  try {
    result.exit_status = entry();
  } catch (const RunEnded& ended) {
    result.ended_by = ended.reason;
    result.exit_status = ended.status;
    result.message = ended.message;
  }
  ending_ = true;
  in_interrupt_ = false;
  for (auto& hook : end_hooks_) hook(now_);
  return result;
}

}  // namespace machine
