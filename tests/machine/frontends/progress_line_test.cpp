// The progress line: what it says, how often it is rewritten (on a clock the
// test moves), and that it leaves nothing behind.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "machine/frontends/progress_line.h"

namespace {

using machine::ProgressLine;
using std::chrono::milliseconds;

// Stands in for both the terminal and the clock. The callbacks given to ProgressLine hold a
// pointer to this object, so it must stay in place and outlive the line made from it.
struct Terminal {
  std::vector<std::string> writes;
  std::chrono::steady_clock::time_point now{};
  ProgressLine line(double total_s) {
    return ProgressLine(total_s, [this](const std::string& s) { writes.push_back(s); }, [this] { return now; });
  }
};

TEST(ProgressLine, SaysPercentPositionOfTotalAndSpeed) {
  struct Case {
    double position_s, total_s, speed_x;
    const char* expected;
  };
  // Percent, seconds and speed are cut down, not rounded up: 252.4 of 600 is 42.07 percent and
  // shows 42% at 4:12, and 599.99 still shows 99%. A speed of 0 leaves the speed out.
  const Case cases[] = {
      {0, 600, 0, "   0%  0:00 of 10:00"},
      {252.4, 600, 650.4, "  42%  4:12 of 10:00  650x real time"},
      {599.99, 600, 700, "  99%  9:59 of 10:00  700x real time"},
      {600, 600, 700, " 100%  10:00 of 10:00  700x real time"},
      {650, 600, 700, " 100%  10:00 of 10:00  700x real time"},   // past the end: held at the total
      {-1, 600, 0, "   0%  0:00 of 10:00"},
      {3725, 7200, 3, "  51%  1:02:05 of 2:00:00  3x real time"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ProgressLine::format(c.position_s, c.total_s, c.speed_x), c.expected) << c.position_s;
}

TEST(ProgressLine, RewritesInPlaceAtMostTenTimesASecond) {
  Terminal t;
  ProgressLine line = t.line(600);
  // (host time since the start, machine seconds) and whether a line is written.
  struct Step {
    int at_ms;
    double position_s;
    bool written;
  };
  // The 100 ms count from the last line written, not from the last update: after the write at 100,
  // the update at 150 is too early, 260 is due, and 300 is only 40 ms later.
  const Step steps[] = {{0, 0, true},       {50, 30, false},   {99, 60, false}, {100, 70, true},
                        {150, 80, false},   {260, 130, true},  {300, 150, false}, {1000, 600, true}};
  size_t expected_writes = 0;
  for (const Step& s : steps) {
    t.now = std::chrono::steady_clock::time_point{} + milliseconds(s.at_ms);
    line.update(s.position_s);
    if (s.written) ++expected_writes;
    // An ASSERT, because the checks after the loop index into the writes.
    ASSERT_EQ(t.writes.size(), expected_writes) << "at " << s.at_ms << " ms";
  }
  for (const std::string& w : t.writes) {
    EXPECT_EQ(w.front(), '\r') << "each line starts at the first column";
    EXPECT_EQ(w.substr(w.size() - 3), "\033[K") << "and erases what an earlier, longer line left";
    EXPECT_EQ(w.find('\n'), std::string::npos) << "and stays on its line";
  }
  // 70 machine seconds in 0.1 s of host time.
  EXPECT_NE(t.writes[1].find("700x real time"), std::string::npos) << t.writes[1];
  // 600 machine seconds in 1 s of host time; the speed is the average since the start.
  EXPECT_NE(t.writes.back().find(" 100%  10:00 of 10:00  600x real time"), std::string::npos) << t.writes.back();
}

TEST(ProgressLine, TheEndErasesTheLineOnlyWhenOneWasShown) {
  Terminal quiet;
  ProgressLine never_shown = quiet.line(10);
  // Without an update there is nothing on screen, so finishing must not touch the terminal.
  never_shown.finish();
  EXPECT_TRUE(quiet.writes.empty());

  Terminal t;
  ProgressLine line = t.line(10);
  line.update(5);
  line.finish();
  ASSERT_EQ(t.writes.size(), 2u);
  EXPECT_EQ(t.writes[1], "\r\033[K");
  // Finishing again must write nothing, since other output may by then stand on that line.
  line.finish();
  EXPECT_EQ(t.writes.size(), 2u) << "erased once";
}

}  // namespace
