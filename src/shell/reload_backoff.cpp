#include "src/shell/reload_backoff.h"

#include <algorithm>

namespace quelto::shell {

std::chrono::milliseconds ReloadBackoff::after_crash(Clock::time_point now) {
  if (reloaded_at_ && now - *reloaded_at_ > kLongest) next_ = kFirst;
  const std::chrono::milliseconds wait = next_;
  next_ = std::min(next_ * 2, kLongest);
  reloaded_at_ = now + wait;
  return wait;
}

}  // namespace quelto::shell
