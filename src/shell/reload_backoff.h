// When to load the page again after its web process ended. A page that
// crashes as it loads would otherwise be reloaded at once, for good: the
// first reload waits 1 s and each one that follows a short life of the page
// waits twice as long, up to 60 s. A page that stayed up longer than the
// longest wait was healthy: its next crash starts again at 1 s.
#pragma once

#include <chrono>
#include <optional>

namespace quelto::shell {

class ReloadBackoff {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kFirst{1000};
  static constexpr std::chrono::milliseconds kLongest{60000};

  // The wait before the reload that follows a crash at `now`; the reload is
  // counted as done at `now` plus that wait.
  std::chrono::milliseconds after_crash(Clock::time_point now);

 private:
  std::chrono::milliseconds next_ = kFirst;
  std::optional<Clock::time_point> reloaded_at_;
};

}  // namespace quelto::shell
