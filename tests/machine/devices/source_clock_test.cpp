// The source clock: machine time placed in the card's working-rate input,
// exactly as the audio's clock says, or trimmed by a clock error.
#include "machine/devices/soundblaster/source_clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace {

using machine::pit_input_hz;
using machine::SourceClock;

// The exact position of machine time t at a constant trim, in long double.
long double exact_position(int64_t t_cycles, int rate_hz, double ppm) {
  return static_cast<long double>(t_cycles) * rate_hz * 1e6L / (1e6L + static_cast<long double>(ppm));
}

const int64_t times_cycles[] = {0, 1, 487, 4870, pit_input_hz, 3600 * pit_input_hz, int64_t{10'000'000} * pit_input_hz};

TEST(SourceClock, UntrimmedIsTheAudiosOwnClock) {
  for (int rate_hz : {6000, 8000, 11025, 12000}) {
    SourceClock clock(rate_hz);
    EXPECT_FALSE(clock.trimmed());
    clock.set_trim(0.0, 1000);   // no trim keeps the untrimmed mapping
    EXPECT_FALSE(clock.trimmed());
    for (int64_t t : times_cycles) {
      EXPECT_EQ(clock.position_at(t), t * rate_hz) << t;
      EXPECT_EQ(clock.index_at(t), t * rate_hz / pit_input_hz) << t;
    }
    EXPECT_EQ(clock.index_at(-5000), 0);
  }
}

TEST(SourceClock, AFixedTrimScalesMachineTime) {
  const double trims_ppm[] = {-20000, -1000, -300, -0.25, 0.5, 300, 1000, 20000};
  for (double ppm : trims_ppm) {
    SourceClock clock(8000);
    clock.set_trim(ppm, 0);
    EXPECT_EQ(clock.trim_ppm(), ppm);
    int64_t previous = -1;
    for (int64_t t : times_cycles) {
      const int64_t p = clock.position_at(t);
      // The scale is a 32-bit fraction: within 2^-32 of the exact one.
      EXPECT_NEAR(static_cast<double>(p), static_cast<double>(exact_position(t, 8000, ppm)),
                  1.0 + 2.4e-10 * static_cast<double>(t) * 8000) << ppm << " ppm at " << t;
      EXPECT_GT(p, previous);
      previous = p;
    }
    // A fast sender: the audio is read slower than machine time.
    const double ratio = static_cast<double>(clock.position_at(pit_input_hz * 1000)) / (8000.0 * pit_input_hz * 1000);
    EXPECT_NEAR((1.0 / ratio - 1.0) * 1e6, ppm, 1e-3) << ppm;
  }
}

TEST(SourceClock, ANewTrimStartsWhereTheOldOneLeftOff) {
  struct Step {
    int64_t at_cycles;
    double ppm;
  };
  const Step steps[] = {{0, 1000}, {pit_input_hz * 7 + 123, -300}, {pit_input_hz * 20, 0}, {pit_input_hz * 31 + 1, 2500}};
  SourceClock clock(8000);
  int64_t previous = 0;
  for (const Step& s : steps) {
    const int64_t before = clock.position_at(s.at_cycles);
    EXPECT_GE(before, previous);
    clock.set_trim(s.ppm, s.at_cycles);
    EXPECT_EQ(clock.position_at(s.at_cycles), before) << "a jump at the trim to " << s.ppm;
    // From there on the new trim's rate, exactly so when it is none.
    const int64_t later = s.at_cycles + pit_input_hz * 5;
    const long double gained = clock.position_at(later) - before;
    if (s.ppm == 0) {
      EXPECT_EQ(clock.position_at(later) - before, pit_input_hz * 5 * 8000);
    } else {
      const double exact = static_cast<double>(exact_position(pit_input_hz * 5, 8000, s.ppm));
      EXPECT_NEAR(static_cast<double>(gained), exact, 2.0 + 2.4e-10 * exact);
    }
    previous = clock.position_at(later);
  }
}

TEST(SourceClock, TrimsBeyondTheRangeAreHeldAtItsEnds) {
  SourceClock clock(8000);
  clock.set_trim(1e6, 0);
  EXPECT_EQ(clock.trim_ppm(), machine::InputClockTrim::max_ppm);
  clock.set_trim(-1e9, pit_input_hz);
  EXPECT_EQ(clock.trim_ppm(), -machine::InputClockTrim::max_ppm);
  EXPECT_GT(clock.position_at(2 * pit_input_hz), clock.position_at(pit_input_hz));
}

}  // namespace
