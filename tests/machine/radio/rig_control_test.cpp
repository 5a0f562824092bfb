// The rig control's worker against a scripted radio: push-to-talk reaches
// the radio, only the last request counts, the end unkeys a radio the run
// keyed, the machine's calls never wait for a radio that is slow or has
// stopped, and a radio that stops and starts answering is one line each.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "machine/core/clock.h"
#include "machine/devices/serial/uart8250.h"
#include "machine/radio/cat_ptt_line.h"
#include "machine/radio/dtr_keying_line.h"
#include "machine/radio/rig_control.h"
#include "scripted_radio.h"

namespace {

using test_support::RadioLog;
using test_support::ScriptedRadio;

// The dial is read only when a test asks for it (the interval is a day).
machine::RigControl::Settings quiet_settings(std::FILE* messages) {
  machine::RigControl::Settings s;
  s.dial_interval = std::chrono::hours(24);
  s.retry_interval = std::chrono::hours(24);
  s.messages = messages;
  return s;
}

std::string read_all(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string text;
  for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
  return text;
}

TEST(RigControl, PushToTalkReachesTheRadioAndTheEndUnkeysWhatTheRunKeyed) {
  RadioLog log;
  {
    machine::RigControl rig(std::make_unique<ScriptedRadio>(log), {14063500, "USB"}, quiet_settings(stderr));
    EXPECT_EQ(rig.model(), "Scripted");
    rig.request_ptt(true);
    rig.wait_until_idle();
    EXPECT_EQ(log.taken(), std::vector<std::string>{"ptt 1"});
    rig.request_ptt(true);   // no change: nothing sent
    rig.request_ptt(false);
    rig.wait_until_idle();
    EXPECT_EQ(rig.counts().ptt_on_sent, 1u);
    EXPECT_EQ(rig.counts().ptt_off_sent, 1u);
  }
  // The end sends push-to-talk off once more: the radio may have missed the last.
  EXPECT_EQ(log.taken(), (std::vector<std::string>{"ptt 1", "ptt 0", "ptt 0"}));

  RadioLog never;
  { machine::RigControl rig(std::make_unique<ScriptedRadio>(never), {}, quiet_settings(stderr)); }
  EXPECT_TRUE(never.taken().empty()) << "a run that never keyed leaves the radio alone at its end";
}

TEST(RigControl, TheMachineNeverWaitsForASlowRadioAndOnlyTheLastRequestCounts) {
  RadioLog log;
  machine::RigControl rig(std::make_unique<ScriptedRadio>(log), {14063500, "USB"}, quiet_settings(stderr));
  log.set_hold(true);
  rig.request_ptt(true);
  log.wait_until_held();   // the worker is inside a round trip that does not come back
  // Meanwhile the machine goes on: these return at once (a wait would hang the test).
  for (int i = 0; i < 1000; ++i) rig.request_ptt(i % 2 == 0);
  rig.request_ptt(false);
  rig.request_frequency(7070000);
  EXPECT_EQ(rig.dial().frequency_hz, 14063500);
  log.set_hold(false);
  rig.wait_until_idle();
  // The key that was on its way, then only the last push-to-talk asked for, then the dial.
  EXPECT_EQ(log.taken(), (std::vector<std::string>{"ptt 1", "ptt 0", "freq 7070000", "dial"}));
  EXPECT_EQ(rig.dial().frequency_hz, 7070000) << "read back after tuning";
  EXPECT_GE(rig.dial_readings(), 2u);
}

TEST(RigControl, ARadioThatStopsAnsweringIsOneLineAndOneMoreWhenItAnswersAgain) {
  std::FILE* messages = std::tmpfile();
  ASSERT_NE(messages, nullptr);
  RadioLog log;
  {
    machine::RigControl rig(std::make_unique<ScriptedRadio>(log), {14063500, "USB"}, quiet_settings(messages));
    log.answering = false;
    rig.request_ptt(true);
    rig.wait_until_idle();
    rig.request_frequency(7000000);
    rig.wait_until_idle();
    EXPECT_FALSE(rig.counts().answering);
    EXPECT_EQ(rig.counts().failures, 3u) << "the key, the tuning and the reading after it";
    {
      std::lock_guard lock(log.mutex);
      log.answering = true;
    }
    rig.request_ptt(false);   // a new request is tried at once
    rig.wait_until_idle();
    EXPECT_TRUE(rig.counts().answering);
  }
  const std::string text = read_all(messages);
  std::fclose(messages);
  EXPECT_EQ(text,
            "feldhell: the radio (the test's radio) stopped answering: Communication timed out; carrying on\n"
            "feldhell: the radio (the test's radio) answers again\n");
}

TEST(RigControl, TheDialIsReadEverySoOftenWithoutBeingAsked) {
  RadioLog log;
  machine::RigControl::Settings s = quiet_settings(stderr);
  s.dial_interval = std::chrono::milliseconds(1);
  machine::RigControl rig(std::make_unique<ScriptedRadio>(log), {14063500, "USB"}, s);
  {
    std::lock_guard lock(log.mutex);
    log.dial = {21070000, "LSB"};
  }
  std::unique_lock lock(log.mutex);
  log.changed.wait(lock, [&] { return log.calls.size() >= 3; });
  lock.unlock();
  rig.wait_until_idle();
  EXPECT_EQ(machine::dial_label(rig.dial()), "21.070000 MHz LSB");
}

// A line that keeps what it was told.
class RecordingLine : public machine::SerialLine {
 public:
  explicit RecordingLine(std::vector<std::string>& log) : log_(log) {}
  void set_rts(bool on, int64_t) override { log_.push_back(on ? "rts 1" : "rts 0"); }
  void set_dtr(bool on, int64_t) override { log_.push_back(on ? "dtr 1" : "dtr 0"); }
  std::optional<machine::ModemInputs> modem_inputs() override { return machine::ModemInputs{true, false, false, true}; }
  std::string name() const override { return "/dev/ttyTEST"; }

 private:
  std::vector<std::string>& log_;
};

TEST(PushToTalkLines, ThePortsRtsKeysTheRadioByCatOrTheDevicesDtr) {
  using machine::Uart8250;
  const uint16_t mcr = Uart8250::com1_base_port + Uart8250::modem_control_offset;
  {
    RadioLog log;
    machine::RigControl rig(std::make_unique<ScriptedRadio>(log), {}, quiet_settings(stderr));
    Uart8250 uart(Uart8250::com1_base_port, "COM1");
    machine::CatPttLine line(rig);
    uart.set_line(&line);
    uart.write_port(mcr, Uart8250::mcr_rts | Uart8250::mcr_dtr | Uart8250::mcr_out2, 100);
    rig.wait_until_idle();
    EXPECT_EQ(log.taken(), std::vector<std::string>{"ptt 1"}) << "DTR goes nowhere";
    uart.write_port(mcr, Uart8250::mcr_out2, 200);
    rig.wait_until_idle();
    EXPECT_EQ(log.taken(), (std::vector<std::string>{"ptt 1", "ptt 0"}));
    uart.set_line(nullptr);
  }
  std::vector<std::string> device;
  Uart8250 uart(Uart8250::com1_base_port, "COM1");
  machine::DtrKeyingLine line(std::make_unique<RecordingLine>(device));
  EXPECT_EQ(line.name(), "/dev/ttyTEST (DTR)");
  uart.set_line(&line);
  uart.write_port(mcr, Uart8250::mcr_rts, 100);
  uart.write_port(mcr, Uart8250::mcr_dtr, 200);   // RTS off; the port's DTR reaches nothing
  uart.write_port(mcr, 0, 300);
  EXPECT_EQ(device, (std::vector<std::string>{"dtr 1", "dtr 0"}));
  const uint16_t msr = Uart8250::com1_base_port + Uart8250::modem_status_offset;
  EXPECT_EQ(uart.read_port(msr, 400) & (Uart8250::msr_cts | Uart8250::msr_dcd), Uart8250::msr_cts | Uart8250::msr_dcd)
      << "the inputs are the device's";
}

}  // namespace
