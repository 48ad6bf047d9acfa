/*
 * Parks the calling thread on a condition variable until some thread sets a flag; the flag is
 * never cleared, so a later run returns at once.
 */
#include "src/app/headless_shell.h"

#include "common/log.h"
#include "src/app/shell_config.h"
#include "src/app_info.h"

namespace quelto::app {

std::expected<void, std::string> HeadlessShell::run(ShellContext& context) {
  log::info("app::shell", "{} {} running without a window", context.config.product_name, context.config.version);
  std::unique_lock lock(mutex_);
  stop_.wait(lock, [this] { return stop_requested_; });
  log::info("app::shell", "stopping");
  return {};
}

void HeadlessShell::request_stop() {
  {
    // Without the mutex, the flag could change between the waiter's check and its sleep, losing
    // the wake-up.
    std::lock_guard lock(mutex_);
    stop_requested_ = true;
  }
  stop_.notify_all();
}

std::string_view HeadlessShell::identifier() const { return app_identifier(); }

}  // namespace quelto::app
