// Runs an action on a cron schedule. Each pass takes the time, works out the
// next time of the schedule after it, waits one poll interval, and runs the
// action if that time has then been reached; so an action runs once per
// scheduled time, at most one poll interval late, and never at start.
// `ScheduledJob` owns the thread that makes the passes and stops it when it
// goes away: the action is handed a stop token that is triggered then, so a
// request in flight ends at once instead of being waited out.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>

#include "common/clock.h"
#include "common/thread.h"
#include "src/app/cron_schedule.h"

namespace quelto::app {

class Scheduler {
 public:
  // Waits the poll interval; false when the scheduler is to stop.
  using Wait = std::function<bool(std::chrono::milliseconds)>;

  using Action = std::function<void(std::stop_token)>;

  Scheduler(CronSchedule schedule, Action action, const common::Clock& clock, Wait wait,
            std::chrono::milliseconds poll, std::stop_token stop = {});

  // One pass; false when asked to stop. An action that throws is logged and
  // the scheduler goes on.
  bool run_pass();

 private:
  CronSchedule schedule_;
  Action action_;
  const common::Clock& clock_;
  Wait wait_;
  std::chrono::milliseconds poll_;
  std::stop_token stop_;
};

class ScheduledJob {
 public:
  // Starts a thread named `name` making passes until the job goes away.
  ScheduledJob(std::string name, CronSchedule schedule, Scheduler::Action action,
               const common::Clock& clock = common::system_clock(),
               std::chrono::milliseconds poll = std::chrono::milliseconds(500));
  ~ScheduledJob();
  ScheduledJob(const ScheduledJob&) = delete;
  ScheduledJob& operator=(const ScheduledJob&) = delete;

 private:
  bool wait(std::chrono::milliseconds interval);

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::stop_source stop_;
  Scheduler scheduler_;
  common::NamedThread thread_;
};

// The hourly currency refresh: second 0 of minute 30 of every hour, UTC.
inline constexpr const char* kCurrencyJobName = "Test Cron";
CronSchedule currency_schedule();

}  // namespace quelto::app
