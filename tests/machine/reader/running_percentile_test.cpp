// The running percentile against the percentile walked afresh from the
// histogram, as a window slides over a stream of darknesses: noise around
// a level, a jump from light to dark and back (the percentile moves far in
// one step), and a window that grows from empty and shrinks to nothing.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include "machine/reader/running_percentile.h"

namespace {

int walked(const int* histogram, int total, double share) {
  const int wanted = static_cast<int>(share * (total - 1));
  int seen = 0;
  for (int d = 0; d < 16; ++d) {
    seen += histogram[d];
    if (seen > wanted) return d;
  }
  return 15;
}

// A stream of darknesses: `pieces` of (length, lowest, highest), each
// darkness drawn evenly from its piece's range by a fixed generator.
std::vector<int> stream(const std::vector<std::array<int, 3>>& pieces) {
  std::vector<int> out;
  uint32_t state = 12345;
  for (const auto& [length, lowest, highest] : pieces)
    for (int k = 0; k < length; ++k) {
      state = state * 1664525u + 1013904223u;
      out.push_back(lowest + static_cast<int>((state >> 16) % static_cast<uint32_t>(highest - lowest + 1)));
    }
  return out;
}

TEST(RunningPercentile, FollowsTheHistogramAsAWindowSlides) {
  const struct {
    const char* name;
    std::vector<std::array<int, 3>> pieces;
    int window;
  } cases[] = {
      {"noise", {{3000, 0, 9}}, 101},
      {"light to dark and back", {{400, 0, 3}, {400, 12, 15}, {400, 0, 2}}, 61},
      {"one darkness, then all", {{300, 7, 7}, {300, 0, 15}}, 33},
      {"a window of one", {{200, 0, 15}}, 1},
  };
  const double shares[] = {0.05, 0.25, 0.50, 0.97};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<int> levels = stream(c.pieces);
    int histogram[16] = {};
    machine::reader::RunningPercentile percentiles[4];
    std::deque<int> window;
    const auto change = [&](int darkness, int by) {
      histogram[darkness] += by;
      for (auto& p : percentiles) p.counted(darkness, by);
    };
    const auto check = [&](size_t step) {
      const int total = static_cast<int>(window.size());
      for (int k = 0; k < 4; ++k)
        ASSERT_EQ(percentiles[k].at(histogram, total, shares[k]), walked(histogram, total, shares[k]))
            << "step " << step << " share " << shares[k];
    };
    // Filled, slid, then emptied.
    for (size_t n = 0; n < levels.size(); ++n) {
      window.push_back(levels[n]);
      change(levels[n], 1);
      if (static_cast<int>(window.size()) > c.window) {
        change(window.front(), -1);
        window.pop_front();
      }
      check(n);
    }
    for (size_t n = levels.size(); !window.empty(); ++n) {
      change(window.front(), -1);
      window.pop_front();
      check(n);
    }
  }
}

}  // namespace
