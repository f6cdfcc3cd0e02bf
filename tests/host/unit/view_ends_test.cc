// How many ends of the page's process the window takes before it stops
// loading the page again: the third within a minute stops it, ends spread
// wider apart never do.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "shell/view_ends.h"

namespace tarnwell::shell {
namespace {

using namespace std::chrono_literals;

struct Case {
  std::string name;
  std::vector<std::chrono::milliseconds> ends;  // since the first
  std::vector<bool> reload;                     // the answer to each end
};

TEST(ViewEnds, TheThirdEndWithinAMinuteStopsTheReloads) {
  const std::vector<Case> cases = {
      {"one end", {0ms}, {true}},
      {"two at once", {0ms, 1ms}, {true, true}},
      {"three at once", {0ms, 1ms, 2ms}, {true, true, false}},
      {"three just within a minute", {0ms, 30s, 59999ms}, {true, true, false}},
      {"the first a minute before the third", {0ms, 30s, 60s}, {true, true, true}},
      {"a steady end every 40 s", {0ms, 40s, 80s, 120s, 160s}, {true, true, true, true, true}},
      {"two old, then three close together", {0ms, 61s, 200s, 201s, 202s}, {true, true, true, true, false}},
      {"an old end does not count against a later pair", {0ms, 70s, 71s}, {true, true, true}},
  };
  for (const auto& c : cases) {
    ViewEnds ends;
    const auto start = ViewEnds::Clock::time_point{} + 1h;
    std::vector<bool> got;
    for (auto at : c.ends) got.push_back(ends.record(start + at));
    EXPECT_EQ(got, c.reload) << c.name;
  }
}

}  // namespace
}  // namespace tarnwell::shell
