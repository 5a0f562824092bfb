// The timer interrupt multiplexer on the machine: divisors, due channels,
// the pass-on to the saved system routine, counter 0 programming, give-back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/platform.h"
#include "machine/pc.h"
#include "machine/devices/bios/bios.h"
#include "machine/services/exit_list.h"
#include "shell/program.h"
#include "timing/timer.h"

namespace {

using machine::Pc;
using machine::PcConfig;
using machine::pit_input_hz;

// What the handlers and the hooked system routine did, in order: '0'..'4' for
// the channel handlers, 'S' for the routine found in vector 8 at GRABTIMER.
std::string trace;
std::vector<uint64_t> save08_at_interrupt;   // irq0_delivered() at each call of the saved routine

template <int N>
void mark() {
  trace.push_back(static_cast<char>('0' + N));
}

// Stands in vector 8 before GRABTIMER, as a resident program would, and then
// calls the power-on routine.
void hooked_int8() {
  trace.push_back('S');
  save08_at_interrupt.push_back(machine::Pc::current().core().interrupts_delivered(0));
  machine::Pc::current().bios().int8_entry()();
}

int save08_calls = 0;
void counting_save08() { ++save08_calls; }

size_t count_of(const std::string& s, char c) { return static_cast<size_t>(std::count(s.begin(), s.end(), c)); }

class TimerTest : public ::testing::Test {
 protected:
  TimerTest() : m(PcConfig{}), scope(m) {
    program_load();
    m.keyboard().set_interactive(true);   // idles never end the run for want of keys
    trace.clear();
    save08_at_interrupt.clear();
    save08_calls = 0;
  }
  void hook_vector8() { m.core().set_vector(8, hooked_int8); }

  Pc m;
  Pc::Scope scope;
};

TEST_F(TimerTest, ComputeDelayGivesTheDivisorOrZeroBelowNineteenHertz) {
  struct Case {
    uint16_t hz, divisor;
  };
  const Case cases[] = {{0, 0}, {1, 0}, {18, 0}, {19, 62799}, {20, 59659}, {245, 4870}, {1000, 1193},
                        {2450, 487}, {65535, 18}};
  for (const Case& c : cases) EXPECT_EQ(COMPUTEDELAY(c.hz), c.divisor) << c.hz << " Hz";
}

TEST_F(TimerTest, SetTimerHandlerRefusesChannelsAboveFourAndChangesNothing) {
  GRABTIMER();
  for (uint16_t channel : {uint16_t{5}, uint16_t{6}, uint16_t{0x8000}, uint16_t{0xFFFF}}) {
    EXPECT_EQ(SETTIMERHANDLER(channel, 2450, mark<0>), -1) << channel;
  }
  EXPECT_EQ(TicksPerClk, 0);
  EXPECT_EQ(m.pit().counter0_divisor(), 65536u);
  for (const TChannel& c : Channels) {
    EXPECT_EQ(c.cHandler, nullptr);
    EXPECT_EQ(c.cRate, 0);
  }
  EXPECT_EQ(SETTIMERHANDLER(4, 2450, mark<4>), 0);
  EXPECT_EQ(Channels[4].cHandler, mark<4>);
  EXPECT_EQ(Channels[4].cRate, 487);
  EXPECT_EQ(Channels[4].cTicks, 487);
  EXPECT_EQ(TicksPerClk, 487);
  EXPECT_EQ(m.pit().counter0_divisor(), 487u);
}

// One interrupt's first pass on a single channel, set up by hand.
TEST_F(TimerTest, FirstPassCountsDownAndCarriesTheOvershoot) {
  struct Case {
    uint16_t rate, ticks_before, ticks_per_clk;
    bool called;
    uint16_t ticks_after;
  };
  const Case cases[] = {
      {1000, 488, 487, false, 1},       // one cycle short of due
      {1000, 487, 487, true, 1000},     // reaches zero exactly
      {1000, 100, 487, true, 613},      // overshoot of 387 carried: 1000 - 387
      {1193, 200, 487, true, 906},      // wraps below zero in 16 bits, then back
      {1000, 0, 487, true, 513},
      {487, 487, 487, true, 487},       // due at every interrupt
      {1000, 65535, 487, false, 65048},
      {0, 5, 487, false, 5},            // rate 0: passed over, count untouched
      {487, 0, 0, true, 487},           // standard divisor: due only at a zero count
      {487, 5, 0, false, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "rate " << c.rate << " ticks " << c.ticks_before << " per clk "
                                    << c.ticks_per_clk);
    timer_load();
    trace.clear();
    Save08 = counting_save08;
    TicksPerClk = c.ticks_per_clk;
    CurrentTicks = 0;
    Channels[2] = TChannel{mark<2>, c.rate, c.ticks_before};
    internalHandler();
    EXPECT_EQ(Channels[2].cTicks, c.ticks_after);
    // A rate-0 channel with a handler runs in the second pass only when the
    // interrupt is passed on, which with divisor 487 and CurrentTicks 0 it is not.
    EXPECT_EQ(trace, c.called ? "2" : "");
  }
}

TEST_F(TimerTest, DueChannelWithoutHandlerIsReloadedButNothingIsCalled) {
  Save08 = counting_save08;
  TicksPerClk = 487;
  Channels[0] = TChannel{nullptr, 1000, 100};
  internalHandler();
  EXPECT_EQ(Channels[0].cTicks, 613);
  EXPECT_EQ(save08_calls, 0);
}

TEST_F(TimerTest, PassOnHappensExactlyWhenCurrentTicksCarries) {
  struct Case {
    uint16_t ticks_per_clk, current_before;
    bool passed_on;
    uint16_t current_after;
  };
  const Case cases[] = {
      {487, 0, false, 487},
      {487, 65048, false, 65535},   // sum 65535: still no carry
      {487, 65049, true, 0},        // sum 65536: the system tick
      {487, 65500, true, 451},
      {0, 1234, true, 1234},        // standard divisor: every interrupt is passed on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ticks_per_clk << " " << c.current_before);
    timer_load();
    save08_calls = 0;
    Save08 = counting_save08;
    TicksPerClk = c.ticks_per_clk;
    CurrentTicks = c.current_before;
    const uint64_t eoi_before = m.pic().end_of_interrupts();
    m.pic().raise(0);
    m.pic().acknowledge(0);   // as if taken by the CPU, so the EOI has something to clear
    internalHandler();
    EXPECT_EQ(save08_calls, c.passed_on ? 1 : 0);
    EXPECT_EQ(CurrentTicks, c.current_after);
    // When passed on, the saved routine owns the end of interrupt; otherwise the handler sends it.
    EXPECT_EQ(m.pic().end_of_interrupts() - eoi_before, c.passed_on ? 0u : 1u);
    if (c.passed_on) m.core().port_out(0x20, 0x20);
  }
}

TEST_F(TimerTest, ChannelsRunInOrderAndRateZeroChannelsOnlyAtTheTick) {
  Save08 = counting_save08;
  TicksPerClk = 487;
  CurrentTicks = 65500;   // this interrupt carries
  Channels[0] = TChannel{mark<0>, 487, 487};
  Channels[1] = TChannel{mark<1>, 0, 0};
  Channels[2] = TChannel{mark<2>, 974, 487};
  Channels[3] = TChannel{mark<3>, 0, 0};
  Channels[4] = TChannel{mark<4>, 974, 974};   // not due
  internalHandler();
  EXPECT_EQ(trace, "0213");
  EXPECT_EQ(save08_calls, 1);
}

TEST_F(TimerTest, At2450HzTheHandlerRunsAtEveryInterrupt) {
  GRABTIMER();
  ASSERT_EQ(SETTIMERHANDLER(0, 2450, mark<0>), 0);
  const uint64_t before = m.core().interrupts_delivered(0);
  m.core().wait_cycles(pit_input_hz);
  const uint64_t interrupts = m.core().interrupts_delivered(0) - before;
  EXPECT_EQ(interrupts, 2450u);   // 1193181 / 487 = 2450.06 a second
  EXPECT_EQ(count_of(trace, '0'), interrupts);
}

TEST_F(TimerTest, SlowerChannelsAreMetExactlyOrOnAverage) {
  GRABTIMER();
  ASSERT_EQ(SETTIMERHANDLER(0, 2450, mark<0>), 0);
  ASSERT_EQ(SETTIMERHANDLER(1, 245, mark<1>), 0);    // period 4870 = 10 interrupts
  ASSERT_EQ(SETTIMERHANDLER(2, 1000, mark<2>), 0);   // period 1193: no whole number of interrupts
  const uint64_t interrupts = 9800;
  m.core().wait_cycles(static_cast<int64_t>(interrupts) * 487 + 100);
  ASSERT_EQ(m.core().interrupts_delivered(0), interrupts);
  EXPECT_EQ(count_of(trace, '0'), interrupts);
  EXPECT_EQ(count_of(trace, '1'), interrupts / 10);
  // Every tenth interrupt exactly: nine '0's between consecutive '1's (ignoring channel 2 and S).
  std::string zeros_and_ones;
  for (char c : trace)
    if (c == '0' || c == '1') zeros_and_ones.push_back(c);
  size_t pos = 0;
  for (int k = 0; k < 20; ++k) {
    const size_t next = zeros_and_ones.find('1', pos);
    ASSERT_NE(next, std::string::npos);
    EXPECT_EQ(zeros_and_ones.substr(pos, next - pos), std::string(10, '0')) << "call " << k;
    pos = next + 1;
  }
  const double expected_1000 = static_cast<double>(interrupts) * 487.0 / 1193.0;
  EXPECT_NEAR(static_cast<double>(count_of(trace, '2')), expected_1000, 1.0);
}

TEST_F(TimerTest, SavedRoutineRunsEvery134Or135InterruptsAtDivisor487) {
  hook_vector8();
  GRABTIMER();
  ASSERT_EQ(SETTIMERHANDLER(0, 2450, mark<0>), 0);
  m.core().wait_cycles(10 * pit_input_hz);
  const uint64_t interrupts = m.core().interrupts_delivered(0);
  ASSERT_FALSE(save08_at_interrupt.empty());
  EXPECT_EQ(save08_at_interrupt.front(), 135u);   // 135 * 487 is the first sum past 65536
  for (size_t k = 1; k < save08_at_interrupt.size(); ++k) {
    const uint64_t gap = save08_at_interrupt[k] - save08_at_interrupt[k - 1];
    EXPECT_TRUE(gap == 134 || gap == 135) << "gap " << gap << " before call " << k;
  }
  // One call per 65536 input-clock cycles of interrupts: 18.2065 a second.
  EXPECT_EQ(save08_at_interrupt.size(), interrupts * 487 / 65536);
  EXPECT_NEAR(static_cast<double>(save08_at_interrupt.size()) / 10.0, 18.2065, 0.11);
  EXPECT_EQ(m.bios().tick_count(), save08_at_interrupt.size());
  // The handler ran before the saved routine in the interrupt that was passed on.
  EXPECT_EQ(trace.find("S"), 135u);
}

TEST_F(TimerTest, TenHertzChannelRunsOncePerSystemTickJustBeforeTheSavedRoutine) {
  hook_vector8();
  GRABTIMER();
  ASSERT_EQ(SETTIMERHANDLER(0, 2450, mark<0>), 0);
  ASSERT_EQ(SETTIMERHANDLER(1, 10, mark<1>), 0);
  EXPECT_EQ(Channels[1].cRate, 0);
  EXPECT_EQ(TicksPerClk, 487);   // the slow channel left counter 0 alone
  m.core().wait_cycles(5 * pit_input_hz);
  const size_t ticks = count_of(trace, 'S');
  EXPECT_GE(ticks, 90u);
  EXPECT_EQ(count_of(trace, '1'), ticks);
  for (size_t pos = trace.find('1'); pos != std::string::npos; pos = trace.find('1', pos + 1)) {
    ASSERT_LT(pos + 1, trace.size());
    EXPECT_EQ(trace[pos + 1], 'S') << "at " << pos;
    EXPECT_EQ(trace[pos - 1], '0') << "the 2450 Hz channel ran first in the same interrupt";
  }
}

TEST_F(TimerTest, OnlyChannelBelowNineteenHertzRunsAtEveryStandardInterrupt) {
  hook_vector8();
  GRABTIMER();
  ASSERT_EQ(SETTIMERHANDLER(0, 10, mark<0>), 0);
  EXPECT_EQ(TicksPerClk, 0);
  EXPECT_EQ(m.pit().counter0_divisor(), 65536u);
  m.core().wait_cycles(5 * 65536 + 100);
  EXPECT_EQ(trace, "0S0S0S0S0S");
}

TEST_F(TimerTest, NormTimerSpeedKeepsHandlersAndRunsThemAtEverySystemTick) {
  hook_vector8();
  GRABTIMER();
  ASSERT_EQ(SETTIMERHANDLER(0, 2450, mark<0>), 0);
  ASSERT_EQ(SETTIMERHANDLER(1, 1000, mark<1>), 0);
  m.core().wait_cycles(pit_input_hz / 10);
  NORMTIMERSPEED();
  EXPECT_EQ(m.pit().counter0_divisor(), 65536u);
  EXPECT_EQ(TicksPerClk, 0);
  EXPECT_EQ(CurrentTicks, 0);
  for (const TChannel& c : Channels) {
    EXPECT_EQ(c.cRate, 0);
    EXPECT_EQ(c.cTicks, 0);
  }
  EXPECT_EQ(Channels[0].cHandler, mark<0>);
  trace.clear();
  m.core().wait_cycles(4 * 65536 + 100);
  EXPECT_EQ(trace, "01S01S01S01S");
}

struct TimerWrite {
  uint16_t port;
  uint8_t value;
  bool interrupts_enabled;
  bool operator==(const TimerWrite&) const = default;
};

std::ostream& operator<<(std::ostream& os, const TimerWrite& w) {
  return os << std::hex << "0x" << w.port << "<-0x" << int(w.value) << (w.interrupts_enabled ? " IF" : " cli");
}

TEST_F(TimerTest, CounterZeroIsReprogrammedOnlyForAFasterChannel) {
  std::vector<TimerWrite> writes;
  m.core().bus().set_observer([&](const machine::PortAccess& a) {
    if (a.is_write && (a.port == 0x40 || a.port == 0x43)) writes.push_back({a.port, a.value, m.core().interrupt_flag()});
  });
  const std::vector<TimerWrite> none;
  auto program = [](uint16_t divisor) {
    return std::vector<TimerWrite>{{0x43, 0x36, false},
                                   {0x40, static_cast<uint8_t>(divisor & 0xFF), false},
                                   {0x40, static_cast<uint8_t>(divisor >> 8), false}};
  };
  GRABTIMER();
  EXPECT_EQ(writes, none) << "taking the timer leaves counter 0 alone";

  struct Step {
    uint16_t channel, rate_hz;
    std::vector<TimerWrite> expected;
    uint16_t ticks_per_clk;
  };
  const Step steps[] = {
      {0, 1000, program(1193), 1193},   // the first channel sets the rate
      {1, 500, none, 1193},             // slower: no change
      {2, 2450, program(487), 487},     // faster: reprogrammed
      {3, 10, none, 487},               // runs at the system tick: no change
      {4, 1000, none, 487},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "channel " << s.channel << " at " << s.rate_hz << " Hz");
    m.core().wait_cycles(20000);   // some interrupts, so that CurrentTicks has moved
    writes.clear();
    const bool reprogrammed = !s.expected.empty();
    const uint16_t current_before = CurrentTicks;
    ASSERT_EQ(SETTIMERHANDLER(s.channel, s.rate_hz, mark<0>), 0);
    EXPECT_EQ(writes, s.expected);
    EXPECT_EQ(TicksPerClk, s.ticks_per_clk);
    EXPECT_EQ(m.pit().counter0_divisor(), s.ticks_per_clk);
    if (reprogrammed) EXPECT_EQ(CurrentTicks, 0);
    else EXPECT_EQ(CurrentTicks, current_before);
    EXPECT_TRUE(m.core().interrupt_flag());
  }
  writes.clear();
  DISABLEHANDLER(2);   // the fastest channel goes; counter 0 stays fast
  EXPECT_EQ(writes, none);
  EXPECT_EQ(Channels[2].cHandler, nullptr);
  EXPECT_EQ(Channels[2].cRate, 0);
  EXPECT_EQ(TicksPerClk, 487);
  EXPECT_EQ(m.pit().counter0_divisor(), 487u);
}

TEST_F(TimerTest, SetTimerDelayEnablesInterruptsWhateverTheirStateBefore) {
  for (bool enabled_before : {false, true}) {
    if (enabled_before) dos::enable();
    else dos::disable();
    SETTIMERDELAY(487);
    EXPECT_TRUE(m.core().interrupt_flag()) << enabled_before;
    EXPECT_EQ(m.pit().counter0_divisor(), 487u);
    SETTIMERDELAY(0);
    EXPECT_EQ(m.pit().counter0_divisor(), 65536u);
  }
}

TEST_F(TimerTest, ResetTimerBeforeAnyGrabLeavesTheVectorAlone) {
  RESETTIMER();
  RESETTIMER();
  EXPECT_EQ(m.core().vector(8), m.bios().int8_entry());
  EXPECT_EQ(m.pit().counter0_divisor(), 65536u);
  EXPECT_EQ(Save08, nullptr);
  const uint32_t ticks = m.bios().tick_count();
  m.core().wait_cycles(3 * 65536);
  EXPECT_EQ(m.bios().tick_count(), ticks + 3);
}

TEST_F(TimerTest, ResetTimerTwiceGivesTheTimerBackBothTimes) {
  GRABTIMER();
  EXPECT_EQ(m.core().vector(8), &internalHandler);
  ASSERT_EQ(SETTIMERHANDLER(0, 2450, mark<0>), 0);
  m.core().wait_cycles(pit_input_hz / 10);
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    RESETTIMER();
    EXPECT_EQ(m.core().vector(8), m.bios().int8_entry());
    EXPECT_EQ(Save08, m.bios().int8_entry());   // kept for a further RESETTIMER
    EXPECT_EQ(m.pit().counter0_divisor(), 65536u);
    for (const TChannel& c : Channels) {
      EXPECT_EQ(c.cHandler, nullptr);
      EXPECT_EQ(c.cRate, 0);
    }
  }
  trace.clear();
  const uint32_t ticks = m.bios().tick_count();
  m.core().wait_cycles(3 * 65536 + 10);
  EXPECT_EQ(trace, "");
  EXPECT_EQ(m.bios().tick_count(), ticks + 3);
}

TEST_F(TimerTest, ExitGivesTheTimerBackAfterAnyNumberOfGrabs) {
  struct Case {
    int grabs;        // RESETTIMER/GRABTIMER cycles, as the transmit screen does; more than 32 fill the exit list
    bool via_exit;    // exit(0), or a return from main
  };
  const Case cases[] = {{1, true}, {1, false}, {3, true}, {40, false}, {40, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.grabs << " grabs, " << (c.via_exit ? "exit" : "return"));
    Pc run_m{PcConfig{}};
    run_m.keyboard().set_interactive(true);
    int handler_calls_at_end = -1;
    const auto result = run_m.run([&] {
      program_load();
      trace.clear();
      for (int g = 0; g < c.grabs; ++g) {
        if (g > 0) RESETTIMER();
        GRABTIMER();
        SETTIMERHANDLER(0, 2450, mark<0>);
        machine::Pc::current().core().wait_cycles(pit_input_hz / 100);
      }
      EXPECT_EQ(machine::Pc::current().core().vector(8), &internalHandler);
      EXPECT_EQ(machine::Pc::current().pit().counter0_divisor(), 487u);
      handler_calls_at_end = static_cast<int>(trace.size());
      if (c.via_exit) dos::exit(0);
      return 0;
    });
    EXPECT_EQ(result.ended_by, machine::EndReason::program);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_GT(handler_calls_at_end, 0);
    EXPECT_EQ(run_m.core().vector(8), m.bios().int8_entry());
    EXPECT_EQ(run_m.pit().counter0_divisor(), 65536u);
    EXPECT_EQ(run_m.exit_list().size(), 0u);
  }
}

TEST_F(TimerTest, PlaySoundProgramsCounterTwoAndOpensTheGateOnlyWhenClosed) {
  struct Write {
    uint16_t port;
    uint8_t value;
    bool operator==(const Write&) const = default;
  };
  struct Case {
    uint8_t gate_before;
    uint16_t hz;
    std::vector<Write> expected;
  };
  const Case cases[] = {
      {0x00, 1000, {{0x61, 0x03}, {0x43, 0xB6}, {0x42, 0xA9}, {0x42, 0x04}}},   // 1193181 / 1000 = 0x04A9
      {0x30, 19, {{0x61, 0x33}, {0x43, 0xB6}, {0x42, 0x4F}, {0x42, 0xF5}}},     // 62799 = 0xF54F
      {0x03, 1000, {{0x42, 0xA9}, {0x42, 0x04}}},                              // already sounding
      {0x01, 2000, {{0x42, 0x54}, {0x42, 0x02}}},                              // one gate bit set: left alone
      {0x00, 18, {}},                                                          // too low: nothing at all
      {0x00, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hz << " Hz, gate " << int(c.gate_before));
    dos::outportb(0x61, c.gate_before);
    std::vector<Write> writes;
    m.core().bus().set_observer([&](const machine::PortAccess& a) {
      if (a.is_write && a.port != 0x20) writes.push_back({a.port, a.value});
    });
    PLAYSOUND(c.hz);
    m.core().bus().set_observer(nullptr);
    EXPECT_TRUE(writes == c.expected) << writes.size() << " writes";
    if (!c.expected.empty()) {
      EXPECT_EQ(m.pit().counter2_divisor(), 1193181 / c.hz);
    }
  }
  dos::outportb(0x61, 0xFF);
  NOSOUND();
  EXPECT_EQ(m.pit().speaker_gate(), 0xFC);
}

}  // namespace
