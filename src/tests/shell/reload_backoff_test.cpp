/*
 * Checks the waits between page reloads on a clock moved by hand, so minutes of crashes take no
 * real time: a helper feeds page lifetimes to one ReloadBackoff and returns its waits in whole
 * seconds.
 */
#include "src/shell/reload_backoff.h"

#include <gtest/gtest.h>

#include <vector>

namespace quelto::shell {
namespace {

using namespace std::chrono_literals;
using Clock = ReloadBackoff::Clock;

// Crashes, each `up` after the reload before it: the waits chosen.
std::vector<long> waits(ReloadBackoff& backoff, Clock::time_point& now, const std::vector<std::chrono::seconds>& up) {
  std::vector<long> chosen;
  for (const auto life : up) {
    now += life;
    const auto wait = backoff.after_crash(now);
    chosen.push_back(static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(wait).count()));
    // The next life starts after the wait, at the reload, not at the crash.
    now += wait;
  }
  return chosen;
}

TEST(ReloadBackoff, DoublesFromOneSecondToAMinuteWhileThePageKeepsCrashing) {
  ReloadBackoff backoff;
  Clock::time_point now{};
  EXPECT_EQ(waits(backoff, now, {2s, 2s, 2s, 2s, 2s, 2s, 2s, 2s, 2s}),
            (std::vector<long>{1, 2, 4, 8, 16, 32, 60, 60, 60}));
}

TEST(ReloadBackoff, APageThatStayedUpStartsAgainAtOneSecond) {
  ReloadBackoff backoff;
  Clock::time_point now{};
  // 61 s up brings the wait from 4 back to 1; exactly 60 s does not, so 2 doubles to 4.
  EXPECT_EQ(waits(backoff, now, {5s, 3s, 1s, 61s, 3s, 60s}), (std::vector<long>{1, 2, 4, 1, 2, 4}));
}

}  // namespace
}  // namespace quelto::shell
