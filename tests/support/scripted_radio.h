#pragma once
// A radio under CAT control for tests: it does at once what it is told,
// keeps a log of it, and can be made to hold every call (a radio that takes
// its time) or to fail (one that stopped answering).
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "machine/radio/cat_radio.h"

namespace test_support {

// What the scripted radio was told, shared with the test after the rig control owns it.
struct RadioLog {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> calls;   // "ptt 1", "ptt 0", "freq 14070000", "dial"
  machine::Dial dial{14063500, "USB"};
  bool answering = true;
  bool hold = false;   // a call waits while this is set: a radio that takes its time
  int held = 0;        // calls waiting now

  std::vector<std::string> taken() {
    std::lock_guard lock(mutex);
    return calls;
  }
  void set_hold(bool on) {
    {
      std::lock_guard lock(mutex);
      hold = on;
    }
    changed.notify_all();
  }
  void wait_until_held() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return held > 0; });
  }
};

class ScriptedRadio : public machine::CatRadio {
 public:
  explicit ScriptedRadio(RadioLog& log) : log_(log) {}
  bool set_ptt(bool on, std::string& error) override { return call(on ? "ptt 1" : "ptt 0", error); }
  bool read_dial(machine::Dial& dial, std::string& error) override {
    if (!call("dial", error)) return false;
    std::lock_guard lock(log_.mutex);
    dial = log_.dial;
    return true;
  }
  bool set_frequency(double hz, std::string& error) override {
    if (!call("freq " + std::to_string(static_cast<long>(hz)), error)) return false;
    std::lock_guard lock(log_.mutex);
    log_.dial.frequency_hz = hz;
    return true;
  }
  std::string model() const override { return "Scripted"; }
  std::string describe() const override { return "the test's radio"; }

 private:
  bool call(const std::string& what, std::string& error) {
    std::unique_lock lock(log_.mutex);
    ++log_.held;
    log_.changed.notify_all();
    log_.changed.wait(lock, [this] { return !log_.hold; });
    --log_.held;
    log_.calls.push_back(what);
    log_.changed.notify_all();
    if (log_.answering) return true;
    error = "Communication timed out";
    return false;
  }
  RadioLog& log_;
};

}  // namespace test_support
