#pragma once
// The narrow interfaces through which devices and inputs reach the core, and
// the core reaches them: the time and "my next event moved", events of a
// device's own, the interrupt controller and a device's interrupt line,
// inputs that can run out, halts, the realtime clock, ROM routines.
#include <cstdint>
#include <climits>

namespace machine {

using InterruptHandler = void (*)();

enum class Pacing { fast, realtime };

// What a device may ask of the core: the time, and a look at the events
// again. The core hands one out; its two frequent questions are answered in
// place, from the core's own state.
class Timeline {
 public:
  int64_t now_cycles() const { return *now_cycles_; }
  // A request may have become deliverable (an end of interrupt, a mask
  // change). Inside a handler nothing can be delivered before it returns,
  // and the return looks at the events anyway.
  void interrupts_changed() const {
    if (!*in_interrupt_) *next_event_cycles_ = *now_cycles_;
  }
  // The device's next event moved (it reprogrammed a timer, a key source got keys).
  void schedule_changed() const { reschedule_(core_); }

 private:
  friend class Core;
  const int64_t* now_cycles_ = nullptr;
  int64_t* next_event_cycles_ = nullptr;
  const bool* in_interrupt_ = nullptr;
  void (*reschedule_)(void* core) = nullptr;
  void* core_ = nullptr;
};

// A device with events at machine times of its own.
class TimedDevice {
 public:
  struct Ran {
    int64_t next_event_cycles = INT64_MAX;
    bool woke = false;   // the program can see something new (a key arrived): that ends a halt
  };
  virtual ~TimedDevice() = default;
  // When run_due must next be called; INT64_MAX when never.
  virtual int64_t next_event_cycles() const = 0;
  // Called at a safe point once now_cycles >= next_event_cycles().
  virtual Ran run_due(int64_t now_cycles) = 0;
};

// The request latches at the interrupt controller's inputs: a line that
// rises sets its bit; a rise while the bit is still set is lost, as on the
// chip. The controller owns them and clears a bit when it takes the request.
struct InterruptRequests {
  uint8_t latched = 0;
  uint64_t lost = 0;
};

// The interrupt controller as the processor sees it. Request r enters through
// vector 8 + r.
class InterruptController {
 public:
  virtual ~InterruptController() = default;
  // The request to take now, taken (from request to in service), or -1.
  virtual int take_request() = 0;
  virtual InterruptRequests& requests() = 0;
};

// A device's interrupt request line, wired to one input of the controller.
class InterruptLine {
 public:
  InterruptLine() = default;
  InterruptLine(InterruptController& controller, int irq)
      : requests_(&controller.requests()), bit_(static_cast<uint8_t>(1u << irq)) {}
  void raise() const {
    if (!requests_) return;
    if (requests_->latched & bit_)
      ++requests_->lost;
    else
      requests_->latched |= bit_;
  }
 private:
  InterruptRequests* requests_ = nullptr;
  uint8_t bit_ = 0;
};

// A steady train of interrupt requests that the core runs itself (a timer's
// output): from next_cycles on, every period_cycles, the line rises. The
// device that owns it sets the first time and the period and tells the core
// (Timeline::schedule_changed) when it reprograms them.
struct PeriodicRequest {
  int64_t next_cycles = INT64_MAX;
  int64_t period_cycles = 65536;
  InterruptLine line;
};

// Something outside that can still change what the program sees. Once every
// input is over and the processor halts, nothing can ever change and the
// run ends.
class FiniteInput {
 public:
  virtual ~FiniteInput() = default;
  virtual bool input_over(int64_t now_cycles) = 0;
  // Once input_over(now) has said no: a machine time before which it keeps
  // saying no (and asking it would change nothing) unless a device's event
  // runs or the schedule changes first. now_cycles promises nothing.
  virtual int64_t over_not_before(int64_t now_cycles) { return now_cycles; }
};

// Told when the processor halts, before time moves on: a chance to make
// ahead what the next event will ask for.
class HaltListener {
 public:
  virtual ~HaltListener() = default;
  virtual void before_halt() = 0;
};

// The clock that realtime pacing follows.
class MasterClock {
 public:
  virtual ~MasterClock() = default;
  virtual int64_t now_cycles() = 0;                    // machine time the clock allows
  virtual void wait_until(int64_t target_cycles) = 0;  // sleep until now_cycles() >= target
};

// A routine in the machine's ROM: its entry point is a plain function that
// the vector table can hold and the program can call.
class RomRoutine {
 public:
  virtual ~RomRoutine() = default;
  virtual void run() = 0;
};

}  // namespace machine
