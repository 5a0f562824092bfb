#pragma once
// The narrow interfaces through which devices and inputs reach the core, and
// the core reaches them: the time and "my next event moved", events of a
// device's own, the interrupt controller and a device's interrupt line,
// inputs that can run out, halts, the realtime clock, ROM routines.
#include <cstdint>

namespace machine {

using InterruptHandler = void (*)();

enum class Pacing { fast, realtime };

// What a device may ask of the core: the time, and a look at the events again.
class Timeline {
 public:
  virtual ~Timeline() = default;
  virtual int64_t now_cycles() const = 0;
  // The device's next event moved (it reprogrammed a timer, a key source got keys).
  virtual void schedule_changed() = 0;
  // A request may have become deliverable (an end of interrupt, a mask change).
  virtual void interrupts_changed() = 0;
};

// A device with events at machine times of its own.
class TimedDevice {
 public:
  virtual ~TimedDevice() = default;
  // When run_due must next be called; INT64_MAX when never.
  virtual int64_t next_event_cycles() const = 0;
  // Called at a safe point once now_cycles >= next_event_cycles(). True when
  // the program can see something new (a key arrived): that ends a halt.
  virtual bool run_due(int64_t now_cycles) = 0;
};

// The interrupt controller as the processor sees it. Request r enters through
// vector 8 + r.
class InterruptController {
 public:
  virtual ~InterruptController() = default;
  virtual int deliverable() const = 0;     // the request to take now, or -1
  virtual void acknowledge(int irq) = 0;   // taken: from request to in service
  virtual void request(int irq) = 0;       // a device raises its line
};

// A device's interrupt request line, wired to one input of the controller.
class InterruptLine {
 public:
  InterruptLine() = default;
  InterruptLine(InterruptController& controller, int irq) : controller_(&controller), irq_(irq) {}
  void raise() const {
    if (controller_) controller_->request(irq_);
  }
 private:
  InterruptController* controller_ = nullptr;
  int irq_ = 0;
};

// Something outside that can still change what the program sees. Once every
// input is over and the processor halts, nothing can ever change and the
// run ends.
class FiniteInput {
 public:
  virtual ~FiniteInput() = default;
  virtual bool input_over(int64_t now_cycles) = 0;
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
