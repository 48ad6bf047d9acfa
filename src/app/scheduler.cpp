/*
 * Makes timed passes over a schedule on a thread of the job's own: each pass fixes its target
 * time, sleeps in an interruptible wait, then compares the clock with the target. Destroying the
 * job cancels the action's token, wakes the wait and joins the thread.
 */
#include "src/app/scheduler.h"

#include <exception>

#include "common/log.h"

namespace quelto::app {

Scheduler::Scheduler(CronSchedule schedule, Action action, const common::Clock& clock, Wait wait,
                     std::chrono::milliseconds poll, std::stop_token stop)
    : schedule_(std::move(schedule)),
      action_(std::move(action)),
      clock_(clock),
      wait_(std::move(wait)),
      poll_(poll),
      stop_(std::move(stop)) {}

bool Scheduler::run_pass() {
  // Taken before the wait: at 10:29:59.8 a half-hour schedule gives 10:30:00, and after a 500 ms
  // poll the clock reads 10:30:00.3, so the action runs. Taken after the wait, the target would
  // lie ahead again.
  const common::TimePoint next = schedule_.next_after(clock_.now());
  if (!wait_(poll_)) return false;
  if (clock_.now() < next) return true;
  try {
    action_(stop_);
  } catch (const std::exception& e) {
    log::error("app::scheduler", "scheduled job failed: {}", e.what());
  }
  return true;
}

ScheduledJob::ScheduledJob(std::string name, CronSchedule schedule, Scheduler::Action action,
                           const common::Clock& clock, std::chrono::milliseconds poll)
    : scheduler_(std::move(schedule), std::move(action), clock,
                 [this](std::chrono::milliseconds interval) { return wait(interval); }, poll, stop_.get_token()),
      thread_(std::move(name), [this] {
        while (scheduler_.run_pass()) {
        }
      }) {}

ScheduledJob::~ScheduledJob() {
  {
    // Set under the lock, so the waiter cannot miss the change between its test and its sleep.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stop_.request_stop();  // ends a request of the running action
  wake_.notify_all();
  thread_.join();
}

bool ScheduledJob::wait(std::chrono::milliseconds interval) {
  std::unique_lock lock(mutex_);
  // `wait_for` returns the predicate's value: false on a timeout, which lets the next pass go on.
  return !wake_.wait_for(lock, interval, [this] { return stopping_; });
}

CronSchedule currency_schedule() {
  CronSchedule schedule;
  schedule.second = 0;
  schedule.minute = 30;
  return schedule;
}

}  // namespace quelto::app
