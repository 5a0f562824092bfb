/*
 * Carries out push-to-talk, tuning and dial readings on one worker thread, one job a pass and in
 * that order of precedence. Requests are only left under the mutex, which is released during each
 * of these radio calls, so making one does not wait for the radio. Ending sets a flag, wakes the
 * worker and joins it after a last unkeying if the run ever asked to key.
 */
#include "machine/radio/rig_control.h"

namespace machine {

RigControl::RigControl(std::unique_ptr<CatRadio> radio, Dial first, Settings settings)
    : radio_(std::move(radio)),
      settings_(settings),
      model_(radio_->model()),
      describe_(radio_->describe()),
      dial_(std::move(first)) {
  const auto now = std::chrono::steady_clock::now();
  next_dial_ = now + settings_.dial_interval;
  next_ptt_try_ = now;
  // Started last, because the worker uses the members set above at once.
  worker_ = std::thread([this] { work(); });
}

RigControl::~RigControl() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  worker_.join();
}

void RigControl::request_ptt(bool on) {
  {
    std::lock_guard lock(mutex_);
    if (ptt_wanted_ == on) return;
    ptt_wanted_ = on;
    // Set on the request, not on success: a call that reported failure may still have keyed the
    // radio, and the end must unkey it.
    if (on) ever_keyed_ = true;
    next_ptt_try_ = std::chrono::steady_clock::now();
  }
  wake_.notify_all();
}

void RigControl::request_frequency(double hz) {
  {
    std::lock_guard lock(mutex_);
    frequency_wanted_ = hz;
  }
  wake_.notify_all();
}

Dial RigControl::dial() const {
  std::lock_guard lock(mutex_);
  return dial_;
}

uint64_t RigControl::dial_readings() const {
  std::lock_guard lock(mutex_);
  return dial_readings_;
}

RigControl::Counts RigControl::counts() const {
  std::lock_guard lock(mutex_);
  return counts_;
}

// The mutex must be held. An empty ptt_sent_ equals neither true nor false, so a failed request
// counts as pending again once its retry time comes.
bool RigControl::idle_locked() const {
  // A push-to-talk that failed waits for its retry: nothing to do until then.
  return !busy_ && !frequency_wanted_ && (ptt_sent_ == ptt_wanted_ || std::chrono::steady_clock::now() < next_ptt_try_);
}

void RigControl::wait_until_idle() {
  std::unique_lock lock(mutex_);
  progress_.wait(lock, [this] { return idle_locked(); });
}

// Takes the mutex itself, so work() must call it unlocked. Only a change of answering prints:
// three failures in a row count three but give one line.
void RigControl::note(bool ok, const std::string& error) {
  bool was_answering = false;
  {
    std::lock_guard lock(mutex_);
    was_answering = counts_.answering;
    counts_.answering = ok;
    if (!ok) ++counts_.failures;
  }
  if (was_answering && !ok)
    std::fprintf(settings_.messages, "feldhell: the radio (%s) stopped answering: %s; carrying on\n", describe_.c_str(),
                 error.c_str());
  else if (!was_answering && ok)
    std::fprintf(settings_.messages, "feldhell: the radio (%s) answers again\n", describe_.c_str());
}

void RigControl::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    const bool ptt_due = ptt_sent_ != ptt_wanted_ && now >= next_ptt_try_;
    if (stopping_) break;
    if (!ptt_due && !frequency_wanted_ && now < next_dial_) {
      const auto until = ptt_sent_ != ptt_wanted_ ? std::min(next_dial_, next_ptt_try_) : next_dial_;
      wake_.wait_until(lock, until);
      continue;
    }
    // Stays set while the lock is released; otherwise wait_until_idle could return during a call
    // whose request is already cleared.
    busy_ = true;
    std::string error;
    // Push-to-talk first: the transmission waits for it.
    if (ptt_due) {
      const bool on = ptt_wanted_;
      lock.unlock();
      const bool ok = radio_->set_ptt(on, error);
      note(ok, error);
      lock.lock();
      if (ok) {
        ptt_sent_ = on;
        ++(on ? counts_.ptt_on_sent : counts_.ptt_off_sent);
      } else {
        // The radio's state is now unknown, so even a return to the earlier setting is sent again.
        ptt_sent_.reset();
        next_ptt_try_ = std::chrono::steady_clock::now() + settings_.retry_interval;
      }
    } else if (frequency_wanted_) {
      const double hz = *frequency_wanted_;
      // Cleared before unlocking, so a newer frequency arriving during the call is kept for the
      // next pass. A failed one is not retried.
      frequency_wanted_.reset();
      lock.unlock();
      const bool ok = radio_->set_frequency(hz, error);
      note(ok, error);
      lock.lock();
      if (ok) ++counts_.frequencies_set;
      next_dial_ = std::chrono::steady_clock::now();   // read back at once
    } else {
      Dial reading;
      lock.unlock();
      const bool ok = radio_->read_dial(reading, error);
      note(ok, error);
      lock.lock();
      if (ok) {
        dial_ = std::move(reading);
        ++dial_readings_;
      }
      next_dial_ = std::chrono::steady_clock::now() + settings_.dial_interval;
    }
    busy_ = false;
    progress_.notify_all();
  }
  // The end: unkeyed by CAT whenever the run keyed the radio.
  const bool unkey = ever_keyed_;
  busy_ = true;
  lock.unlock();
  // One attempt only; requests still pending when stopping_ was seen are dropped.
  if (unkey) {
    std::string error;
    const bool ok = radio_->set_ptt(false, error);
    if (!ok)
      std::fprintf(settings_.messages, "feldhell: cannot unkey the radio (%s) at the end: %s\n", describe_.c_str(),
                   error.c_str());
    lock.lock();
    if (ok) {
      ptt_sent_ = false;
      ++counts_.ptt_off_sent;
    }
  } else {
    lock.lock();
  }
  busy_ = false;
  progress_.notify_all();
}

}  // namespace machine
