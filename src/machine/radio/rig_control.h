#pragma once
// The radio under CAT control for a run: push-to-talk, the dial read every
// few seconds and tuning, each carried out by a worker thread of its own, so
// that the machine's thread never waits for the radio. The machine asks
// (request_ptt, request_frequency) and reads the latest state (dial) without
// blocking; only the last push-to-talk asked for counts.
//
// A radio that stops answering is said in one line and the run goes on; the
// worker keeps trying, and says so in one line when it answers again. The
// end of the run (the destructor) unkeys the radio when the run ever keyed
// it, whatever push-to-talk was last asked for, and waits for the worker.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "machine/radio/cat_radio.h"
#include "machine/radio/dial.h"

namespace machine {

class RigControl {
 public:
  struct Settings {
    std::chrono::milliseconds dial_interval{3000};   // between readings of the dial
    std::chrono::milliseconds retry_interval{1000};  // before push-to-talk is tried again after a failure
    std::FILE* messages = stderr;
  };
  // The radio, already open; first is its dial as read at the start.
  RigControl(std::unique_ptr<CatRadio> radio, Dial first, Settings settings);
  RigControl(std::unique_ptr<CatRadio> radio, Dial first) : RigControl(std::move(radio), std::move(first), Settings{}) {}
  ~RigControl();
  RigControl(const RigControl&) = delete;
  RigControl& operator=(const RigControl&) = delete;

  // ---- from the machine's thread; none of them waits for the radio ----
  void request_ptt(bool on);
  void request_frequency(double hz);
  // The dial as last read, and a count that moves on with each new reading.
  Dial dial() const;
  uint64_t dial_readings() const;
  const std::string& model() const { return model_; }
  const std::string& describe() const { return describe_; }

  // ---- what the worker has done, for tests and the report ----
  struct Counts {
    uint64_t ptt_on_sent = 0;     // confirmed by the radio
    uint64_t ptt_off_sent = 0;
    uint64_t frequencies_set = 0;
    uint64_t failures = 0;
    bool answering = true;
  };
  Counts counts() const;
  // Blocks until the worker has done what was asked before the call (a
  // push-to-talk that failed: until it waits for its retry). For tests; the
  // machine never calls it.
  void wait_until_idle();

 private:
  void work();
  bool idle_locked() const;
  // One round trip's outcome: the messages when the radio stops and starts answering.
  void note(bool ok, const std::string& error);

  std::unique_ptr<CatRadio> radio_;
  Settings settings_;
  std::string model_;
  std::string describe_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;      // the worker: something to do
  std::condition_variable progress_;  // wait_until_idle: the worker did something
  Dial dial_;
  uint64_t dial_readings_ = 1;
  bool ptt_wanted_ = false;
  std::optional<bool> ptt_sent_ = false;   // nothing when a request failed and must be tried again
  bool ever_keyed_ = false;
  std::optional<double> frequency_wanted_;
  bool busy_ = false;
  bool stopping_ = false;
  std::chrono::steady_clock::time_point next_dial_;
  std::chrono::steady_clock::time_point next_ptt_try_;
  Counts counts_;
  std::thread worker_;
};

}  // namespace machine
