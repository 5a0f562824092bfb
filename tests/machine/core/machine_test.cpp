// The machine itself: interrupt delivery at safe points, lost ticks, idle,
// the exit list, conventional memory and the port bus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/platform.h"
#include "machine/pc.h"
#include "machine/devices/opl/opl2.h"
#include "machine/devices/soundblaster/analog_output.h"
#include "machine/frontends/key_script.h"
#include "machine/services/exit_list.h"
#include "machine/services/memory.h"

namespace {

using machine::Pc;
using machine::PcConfig;

int interrupts_seen = 0;
bool flag_inside = true;
bool send_eoi = true;

// An interrupt-8 routine that counts, notes the interrupt flag it runs with
// and, unless told not to, acknowledges the interrupt.
void counting_int8() {
  ++interrupts_seen;
  flag_inside = machine::Pc::current().core().interrupt_flag();
  if (send_eoi) dos::outportb(0x20, 0x20);
}

class MachineTest : public ::testing::Test {
 protected:
  MachineTest() : m(PcConfig{}), scope(m) {
    interrupts_seen = 0;
    flag_inside = true;
    send_eoi = true;
    m.core().set_vector(8, counting_int8);
    m.keyboard().set_interactive(true);   // idles never end the run for want of keys
  }
  Pc m;
  Pc::Scope scope;
};

TEST_F(MachineTest, TimerInterruptIsDeliveredWithTheFlagClearedAtTheNextSafePoint) {
  m.core().wait_cycles(65536 - 10);
  EXPECT_EQ(interrupts_seen, 0);
  m.core().wait_cycles(10);
  EXPECT_EQ(interrupts_seen, 1);
  EXPECT_FALSE(flag_inside) << "handlers run with interrupts disabled";
  EXPECT_TRUE(m.core().interrupt_flag()) << "the flag is restored on return";
  EXPECT_FALSE(m.core().in_interrupt());
}

TEST_F(MachineTest, NoDeliveryWhileTheFlagIsClear) {
  dos::disable();
  m.core().wait_cycles(65536 + 100);
  EXPECT_EQ(interrupts_seen, 0);
  dos::inportb(0x61);   // a safe point: still masked by the flag
  EXPECT_EQ(interrupts_seen, 0);
  dos::enable();        // the pending request goes in at once
  EXPECT_EQ(interrupts_seen, 1);
}

TEST_F(MachineTest, NoDeliveryWhileOneIsInServiceUntilTheEndOfInterrupt) {
  send_eoi = false;
  m.core().wait_cycles(65536 + 10);
  ASSERT_EQ(interrupts_seen, 1);
  EXPECT_TRUE(m.pic().in_service(0));
  m.core().wait_cycles(3 * 65536);
  EXPECT_EQ(interrupts_seen, 1) << "delivered while the previous one was in service";
  send_eoi = true;
  dos::outportb(0x20, 0x20);   // the one pending request comes in now
  EXPECT_EQ(interrupts_seen, 2);
}

TEST_F(MachineTest, ATickWhileOneIsPendingIsLost) {
  dos::disable();
  m.core().wait_cycles(4 * 65536 + 10);   // four ticks, one request held
  EXPECT_EQ(m.pic().lost_requests(), 3u);
  dos::enable();
  EXPECT_EQ(interrupts_seen, 1);
  m.core().wait_cycles(65536);
  EXPECT_EQ(interrupts_seen, 2);
  EXPECT_EQ(m.core().interrupts_delivered(0), 2u);
}

TEST_F(MachineTest, IdleJumpsToTheNextTimerInterrupt) {
  m.core().advance(1000);
  dos::idle();
  EXPECT_EQ(m.core().now_cycles(), 65536 + machine::runtime_call_cycles + 1) << "interrupt at 65536, routine cost, EOI";
  EXPECT_EQ(interrupts_seen, 1);
  dos::idle();
  EXPECT_EQ(interrupts_seen, 2);
  EXPECT_LT(m.core().now_cycles(), 2 * 65536 + 20);
  EXPECT_GE(m.core().now_cycles(), 2 * 65536);
}

TEST_F(MachineTest, IdleStopsAtAnEarlierKey) {
  std::vector<machine::KeyScriptEvent> events{{30000, machine::KeyScriptEvent::Kind::key, 0x011B, {}}};
  m.add_key_source(std::make_unique<machine::KeyScript>(std::move(events)));
  dos::idle();
  EXPECT_EQ(m.core().now_cycles(), 30000);
  EXPECT_TRUE(m.keyboard().key_waiting());
  EXPECT_EQ(m.keyboard().peek_key(), 0x011B);
  EXPECT_EQ(interrupts_seen, 0);
}

// Handlers that change what comes next from inside: the events after a
// handler returns are the ones it left.
std::vector<int64_t> entered_at;
// The first time, runs past the next tick before it acknowledges.
void outlasting_first_int8() {
  entered_at.push_back(machine::Pc::current().core().now_cycles());
  if (entered_at.size() == 1) machine::Pc::current().core().advance(65536 + 100);
  dos::outportb(0x20, 0x20);
}
// The first time, sets the timer to 1000 cycles a tick.
void reprogramming_first_int8() {
  entered_at.push_back(machine::Pc::current().core().now_cycles());
  if (entered_at.size() == 1) {
    dos::outportb(0x43, 0x36);
    dos::outportb(0x40, 1000 & 0xFF);
    dos::outportb(0x40, 1000 >> 8);
  }
  dos::outportb(0x20, 0x20);
}

TEST_F(MachineTest, AHandlerThatOutlastsATickHasItDeliveredAsItReturns) {
  entered_at.clear();
  m.core().set_vector(8, outlasting_first_int8);
  dos::idle();
  ASSERT_EQ(entered_at.size(), 2u) << "the tick that came during the first handler waits for the next halt";
  const int64_t first_returned = entered_at[0] + 65536 + 100 + machine::port_access_cycles;
  EXPECT_EQ(entered_at[1], first_returned + machine::runtime_call_cycles);
  dos::idle();
  ASSERT_EQ(entered_at.size(), 3u);
  EXPECT_EQ(entered_at[2], 3 * 65536 + machine::runtime_call_cycles) << "the ticks keep their times";
}

TEST_F(MachineTest, ATimerSetInsideAHandlerGivesTheNextHaltItsTime) {
  entered_at.clear();
  m.core().set_vector(8, reprogramming_first_int8);
  dos::idle();
  ASSERT_EQ(entered_at.size(), 1u);
  dos::idle();
  ASSERT_EQ(entered_at.size(), 2u);
  // The divisor's last byte sets the counter going, three port accesses into the first handler.
  EXPECT_EQ(entered_at[1], entered_at[0] + 3 * machine::port_access_cycles + 1000 + machine::runtime_call_cycles);
}

TEST_F(MachineTest, UnclaimedPortsReadFF) {
  for (uint16_t port : {uint16_t{0x000}, uint16_t{0x100}, uint16_t{0x210}, uint16_t{0x2A0},
                        uint16_t{0x300}, uint16_t{0x3E0}, uint16_t{0x400}, uint16_t{0x8220}, uint16_t{0xFFFF}}) {
    dos::outportb(port, 0x12);   // a write to nothing goes nowhere
    EXPECT_EQ(dos::inportb(port), 0xFF) << std::hex << port;
  }
}

TEST(MachinePorts, CardAndSynthesizerPortsAreFreeWhenAbsent) {
  PcConfig config;
  config.sb_base.reset();
  config.opl_present = false;
  Pc m{config};
  Pc::Scope scope(m);
  for (uint16_t port : {uint16_t{0x220}, uint16_t{0x226}, uint16_t{0x22A}, uint16_t{0x22E}, uint16_t{0x388},
                        uint16_t{0x389}})
    EXPECT_EQ(dos::inportb(port), 0xFF) << std::hex << port;
}

TEST_F(MachineTest, PortAccessesCostMachineTime) {
  const int64_t t0 = m.core().now_cycles();
  for (int k = 0; k < 100; ++k) dos::inportb(0x2A0);
  EXPECT_EQ(m.core().now_cycles() - t0, 100 * machine::port_access_cycles);
}

TEST_F(MachineTest, DelayTakesItsDurationAndLetsTheTimerRun) {
  struct Case {
    unsigned ms;
    int ticks;   // standard ticks of 65536 cycles (54.9 ms) that fall inside
  };
  for (const Case c : {Case{0, 0}, Case{50, 0}, Case{250, 4}, Case{1000, 18}}) {
    SCOPED_TRACE(c.ms);
    Pc dm{PcConfig{}};
    Pc::Scope dscope(dm);
    interrupts_seen = 0;
    dm.core().set_vector(8, counting_int8);
    dos::delay(c.ms);
    EXPECT_GE(dm.core().now_cycles(), machine::cycles_from_ms(c.ms));
    EXPECT_LT(dm.core().now_cycles(), machine::cycles_from_ms(c.ms) + 20);
    EXPECT_EQ(interrupts_seen, c.ticks);
  }
}

// ---- the exit list ----

std::string exit_order;
template <int N>
void exit_fn() {
  exit_order.push_back(static_cast<char>('a' + N));
}
void noop_exit_fn() {}

TEST(ExitList, HoldsThirtyTwoEntriesThenRefuses) {
  Pc m{PcConfig{}};
  Pc::Scope scope(m);
  for (int k = 0; k < 32; ++k) EXPECT_EQ(dos::atexit(noop_exit_fn), 0) << k;
  EXPECT_NE(dos::atexit(noop_exit_fn), 0);
  EXPECT_NE(dos::atexit(noop_exit_fn), 0);
  EXPECT_EQ(m.exit_list().size(), 32u);
}

TEST(ExitList, ExitRunsTheListLastRegisteredFirstAndEndsWithTheStatus) {
  struct Case {
    bool via_exit;
    int status;
  };
  const Case cases[] = {{true, 0}, {true, 1}, {true, 7}, {false, 0}, {false, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.via_exit ? "exit " : "return ") << c.status);
    Pc m{PcConfig{}};
    exit_order.clear();
    bool after_exit = false;
    const auto result = m.run([&] {
      dos::atexit(exit_fn<0>);
      dos::atexit(exit_fn<1>);
      dos::atexit(exit_fn<2>);
      if (c.via_exit) {
        dos::exit(c.status);
        after_exit = true;
      }
      return c.status;
    });
    EXPECT_FALSE(after_exit);
    EXPECT_EQ(exit_order, "cba");
    EXPECT_EQ(result.ended_by, machine::EndReason::program);
    EXPECT_EQ(result.exit_status, c.status);
    EXPECT_EQ(m.exit_list().size(), 0u);
  }
}

void exit_from_exit_fn() {
  exit_order.push_back('x');
  dos::exit(9);
}

TEST(ExitList, ExitCalledFromAnExitFunctionEndsAtOnce) {
  Pc m{PcConfig{}};
  exit_order.clear();
  const auto result = m.run([] {
    dos::atexit(exit_fn<0>);
    dos::atexit(exit_from_exit_fn);
    dos::exit(2);
    return 0;
  });
  EXPECT_EQ(exit_order, "x");
  EXPECT_EQ(result.exit_status, 9);
}

// ---- conventional memory ----

TEST(ConventionalMemory, FarmallocFitsOnlyWhatTheMemoryHolds) {
  struct Case {
    uint32_t free_bytes, request;
    bool fits;
  };
  // A block costs its size in whole 16-byte paragraphs plus one paragraph of header.
  const Case cases[] = {
      {560 * 1024, 35000, true},
      {35024, 35000, true},
      {35023, 35000, false},
      {35000, 35000, false},
      {30000, 35000, false},
      {0, 1, false},
      {32, 16, true},
      {31, 16, false},
      {655360, 655360, false},
      {1000, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.request << " of " << c.free_bytes);
    PcConfig config;
    config.conventional_memory_bytes = c.free_bytes;
    Pc m{config};
    Pc::Scope scope(m);
    void* block = dos::farmalloc(c.request);
    EXPECT_EQ(block != nullptr, c.fits);
    if (block) {
      // The whole block is usable.
      std::memset(block, 0xA5, c.request);
      EXPECT_EQ(static_cast<uint8_t*>(block)[c.request - 1], 0xA5);
    }
  }
}

TEST(ConventionalMemory, FreedBlocksGiveTheirMemoryBack) {
  machine::ConventionalMemory mem(40000);
  void* a = mem.allocate(35000);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(mem.allocate(35000), nullptr);
  mem.release(a);
  EXPECT_EQ(mem.free_bytes(), 40000u);
  EXPECT_NE(mem.allocate(35000), nullptr);
  int not_a_block = 0;
  mem.release(&not_a_block);   // not ours: ignored
  EXPECT_EQ(mem.free_bytes(), 40000u - 35024u);
}

TEST(MachineRun, IdleWithInterruptsDisabledEndsTheRunAsAFault) {
  struct Case {
    bool inside_interrupt;
  };
  for (const Case c : {Case{false}, Case{true}}) {
    SCOPED_TRACE(c.inside_interrupt ? "inside the interrupt" : "after cli");
    Pc m{PcConfig{}};
    m.keyboard().set_interactive(true);
    static bool idle_in_handler;
    idle_in_handler = c.inside_interrupt;
    m.core().set_vector(8, [] {
      if (idle_in_handler) dos::idle();
      dos::outportb(0x20, 0x20);
    });
    const auto result = m.run([&] {
      if (!c.inside_interrupt) dos::disable();
      for (;;) dos::idle();
      return 0;
    });
    EXPECT_EQ(result.ended_by, machine::EndReason::fault);
    EXPECT_EQ(result.exit_status, 4);
    EXPECT_FALSE(result.message.empty());
    EXPECT_LE(m.core().now_cycles(), 65536 + 100) << "the halt was not noticed at once";
  }
}

// A master clock of the test's own: it moves when pacing sleeps on it, by
// exactly what was asked, so that a realtime run needs no host time.
class SleptClock : public machine::MasterClock {
 public:
  int64_t now_cycles() override { return now_; }
  void wait_until(int64_t target_cycles) override { now_ = std::max(now_, target_cycles); }

 private:
  int64_t now_ = 0;
};

// The PIT's counter 0 at a divisor (0: 65536, the BIOS's 18.2 Hz).
void set_timer_divisor(uint16_t divisor) {
  dos::outportb(0x43, 0x36);
  dos::outportb(0x40, static_cast<uint8_t>(divisor & 0xFF));
  dos::outportb(0x40, static_cast<uint8_t>(divisor >> 8));
}

void halt_until_ms(int64_t ms) {
  while (machine::Pc::current().core().now_cycles() < machine::cycles_from_ms(ms)) dos::idle();
}

// In realtime the host services (the feed of a live playback device above
// all) run every pacing batch of the clock's time (10 ms with live audio, 20
// ms with a radio's lines, 40 ms with a window alone, 100 ms in a run that
// only writes files), also while the
// timer runs at the BIOS's 18.2 Hz and nothing is due for 55 ms (a wait, as
// the CW identification's Morse makes, or halts), and the machine is then as
// far as the clock has come, as it is when interrupts come every 0.4 ms and
// it sleeps past them: otherwise a playback device's queue falls as the one
// gives way to the other.
TEST(MachineRun, RealtimeHostServicesRunEveryBatchAtTheClocksTime) {
  struct Case {
    const char* name;
    int (*program)();
  };
  const Case cases[] = {
      {"a wait at 18.2 Hz", [] {
         dos::delay(1000);
         return 0;
       }},
      {"halts at 18.2 Hz", [] {
         halt_until_ms(1000);
         return 0;
       }},
      {"halts at 2450 Hz, 18.2 Hz, 2450 Hz", [] {
         set_timer_divisor(487);
         halt_until_ms(300);
         set_timer_divisor(0);
         halt_until_ms(700);
         set_timer_divisor(487);
         halt_until_ms(1000);
         set_timer_divisor(0);
         return 0;
       }},
  };
  using Followers = PcConfig::Followers;
  // The most services in the second: about one a batch; with a window
  // alone a wait for the BIOS's 55 ms tick is two steps (40 ms and the rest),
  // so up to two services a tick.
  struct Following {
    Followers followers;
    const char* name;
    int64_t batch_ms;
    size_t most_services;
  };
  const Following followings[] = {{Followers::live_audio, "live audio", 10, 130},
                                  {Followers::watcher, "watched", 20, 65},
                                  {Followers::viewer, "a window only", 40, 40},
                                  {Followers::nobody, "files only", 100, 13}};
  for (const Following& f : followings)
  for (const Case& c : cases) {
    const Followers followers = f.followers;
    const bool watched = followers == Followers::live_audio;
    SCOPED_TRACE(testing::Message() << c.name << ", " << f.name);
    const int64_t batch_ms = f.batch_ms;
    PcConfig config;
    config.pacing = machine::Pacing::realtime;
    config.followers = followers;
    Pc m{config};
    auto clock = std::make_unique<SleptClock>();
    SleptClock& slept = *clock;
    m.set_master_clock(std::move(clock));
    m.keyboard().set_interactive(true);
    struct Service {
      int64_t clock_cycles, machine_cycles;
    };
    std::vector<Service> serviced;
    m.core().add_host_service([&] { serviced.push_back({slept.now_cycles(), m.core().now_cycles()}); });
    const auto result = m.run(c.program);
    EXPECT_EQ(result.ended_by, machine::EndReason::program);
    ASSERT_GE(m.core().now_cycles(), machine::cycles_from_ms(1000));
    ASSERT_GT(serviced.size(), static_cast<size_t>(900 / batch_ms));
    ASSERT_LT(serviced.size(), f.most_services);
    EXPECT_LE(serviced.front().clock_cycles, machine::cycles_from_ms(batch_ms + 1));
    EXPECT_GE(serviced.back().clock_cycles, machine::cycles_from_ms(1000 - batch_ms - 1));
    size_t behind = 0;
    for (size_t k = 0; k < serviced.size(); ++k) {
      const int64_t lag = serviced[k].clock_cycles - serviced[k].machine_cycles;
      EXPECT_LE(lag, machine::cycles_from_ms(batch_ms)) << "at " << serviced[k].machine_cycles;
      behind += lag > machine::cycles_from_ms(1);
      if (k > 0) {
        ASSERT_LE(serviced[k].clock_cycles - serviced[k - 1].clock_cycles, machine::cycles_from_ms(batch_ms + 1))
            << "after " << serviced[k - 1].clock_cycles;
      }
    }
    // Live, the machine keeps up with the clock at the services (a playback
    // queue is fed from there); a run of files only may lag it by a batch.
    if (watched) {
      EXPECT_LE(behind, serviced.size() / 20) << "services with the machine more than 1 ms behind the clock";
    }
  }
}

// A sink that takes what it gets, live or a file.
class NullSink : public machine::AudioSink {
 public:
  explicit NullSink(bool live) : live_(live) {}
  double rate_hz() const override { return 48000; }
  void write(const float*, size_t) override {}
  bool live() const override { return live_; }

 private:
  bool live_;
};

// In realtime the card's output is brought up to the present at every
// pacing point for a live device; a file is brought up to date a quarter of
// a second at a time, so that the synthesizer renders long stretches, as in
// fast mode.
TEST(MachineRun, RealtimeOutputReachesALiveDeviceAtOnceAndAFileEveryQuarterSecond) {
  struct Case {
    bool live;
    int64_t most_behind_cycles;   // how far the output may lag machine time at a pacing point
    size_t fewest, most;          // renders in the second
  };
  const Case cases[] = {
      {true, 0, 90, 130},   // every batch, and at each of the 18 ticks
      {false, machine::cycles_from_ms(260), 3, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.live ? "live device" : "file");
    PcConfig config;
    config.pacing = machine::Pacing::realtime;
    Pc m{config};
    m.set_master_clock(std::make_unique<SleptClock>());
    m.keyboard().set_interactive(true);
    m.connect_audio_sink(std::make_unique<NullSink>(c.live));
    // Looks after the output's own service at each pacing point.
    int64_t most_behind = 0;
    std::vector<int64_t> rendered;
    m.core().add_host_service([&] {
      const int64_t now = m.core().now_cycles();
      const int64_t frames = m.card_output()->frames_in();
      most_behind = std::max(most_behind, machine::Opl2::samples_before(now) - frames);
      if (rendered.empty() || frames != rendered.back()) rendered.push_back(frames);
    });
    const auto result = m.run([] {
      while (machine::Pc::current().core().now_cycles() < machine::cycles_from_ms(1000)) dos::idle();
      return 0;
    });
    EXPECT_EQ(result.ended_by, machine::EndReason::program);
    EXPECT_LE(most_behind, machine::Opl2::samples_before(c.most_behind_cycles));
    EXPECT_GE(rendered.size(), c.fewest);
    EXPECT_LE(rendered.size(), c.most);
  }
}

TEST(MachineRun, StopAtEndsTheRunAtThatMachineTime) {
  PcConfig config;
  config.stop_at_cycles = machine::cycles_from_seconds(2.5);
  Pc m{config};
  m.keyboard().set_interactive(true);
  const auto result = m.run([] {
    for (;;) dos::idle();
    return 0;
  });
  EXPECT_EQ(result.ended_by, machine::EndReason::stop_at);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(m.core().now_cycles(), machine::cycles_from_seconds(2.5));
}

TEST(Bios, TickCountStartsAtTheBoardsTimeOfDayAndRollsOverAtMidnight) {
  constexpr uint32_t day = machine::Bios::ticks_per_day;
  struct Case {
    uint32_t start_ticks;
    int ticks;
    uint32_t want_count;
    bool want_midnight;
  };
  const Case cases[] = {
      {0, 3, 3, false},
      {day - 2, 1, day - 1, false},
      {day - 2, 2, 0, true},
      {day - 2, 5, 3, true},
      {day + 7, 1, 8, false},   // a start beyond a day is taken modulo a day
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start_ticks) + " + " + std::to_string(c.ticks));
    PcConfig config;
    config.bios_start_ticks = c.start_ticks;
    Pc m{config};
    Pc::Scope scope(m);
    m.keyboard().set_interactive(true);
    // The timer at its power-on rate: one BIOS tick every 65536 cycles.
    m.core().wait_cycles(int64_t{65536} * c.ticks + 100);
    EXPECT_EQ(m.bios().tick_count(), c.want_count);
    EXPECT_EQ(m.bios().midnight_passed(), c.want_midnight);
  }
}

}  // namespace
