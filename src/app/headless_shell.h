// A shell without a window: it holds the main thread until it is asked to
// stop (the program's SIGINT/SIGTERM handling asks), so the whole start-up
// runs and the commands can be dispatched without a desktop. Stands in for
// the desktop shell where there is no display, and in tests.
#pragma once

#include <condition_variable>
#include <mutex>

#include "src/app/shell.h"

namespace quelto::app {

class HeadlessShell final : public Shell, public AppHandle {
 public:
  std::expected<void, std::string> run(ShellContext& context) override;

  // Ends `run`; safe from any thread, before or during the run.
  void request_stop() override;

  std::string_view identifier() const override;

 private:
  std::mutex mutex_;
  std::condition_variable stop_;
  bool stop_requested_ = false;
};

}  // namespace quelto::app
