#include "src/app/scheduler.h"

#include <exception>

#include "common/log.h"

namespace quelto::app {

Scheduler::Scheduler(CronSchedule schedule, std::function<void()> action, const common::Clock& clock, Wait wait,
                     std::chrono::milliseconds poll)
    : schedule_(std::move(schedule)), action_(std::move(action)), clock_(clock), wait_(std::move(wait)), poll_(poll) {}

bool Scheduler::run_pass() {
  const common::TimePoint next = schedule_.next_after(clock_.now());
  if (!wait_(poll_)) return false;
  if (clock_.now() < next) return true;
  try {
    action_();
  } catch (const std::exception& e) {
    log::error("app::scheduler", "scheduled job failed: {}", e.what());
  }
  return true;
}

ScheduledJob::ScheduledJob(std::string name, CronSchedule schedule, std::function<void()> action,
                           const common::Clock& clock, std::chrono::milliseconds poll)
    : scheduler_(std::move(schedule), std::move(action), clock,
                 [this](std::chrono::milliseconds interval) { return wait(interval); }, poll),
      thread_(std::move(name), [this] {
        while (scheduler_.run_pass()) {
        }
      }) {}

ScheduledJob::~ScheduledJob() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

bool ScheduledJob::wait(std::chrono::milliseconds interval) {
  std::unique_lock lock(mutex_);
  return !wake_.wait_for(lock, interval, [this] { return stopping_; });
}

CronSchedule currency_schedule() {
  CronSchedule schedule;
  schedule.second = 0;
  schedule.minute = 30;
  return schedule;
}

}  // namespace quelto::app
