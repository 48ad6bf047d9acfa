/*
 * Tests the schedule in three layers: the computation of the next due time, single passes of the
 * scheduler, and the job that runs it on a thread. The passes get an injected wait that moves a
 * fixed clock on, and its return value says whether to continue, so hours go by without sleeping.
 * The job tests use a real thread and are about its end: the destructor has to wake a sleeping
 * poll and, through the stop token, break off a request in progress.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <memory>
#include <vector>

#include "common/clock.h"
#include "src/app/http_client.h"
#include "src/app/scheduler.h"
#include "src/tests/app/loopback_http_server.h"

namespace quelto::app {
namespace {

using namespace std::chrono;
using common::TimePoint;

TimePoint utc(int y, unsigned mo, unsigned d, int h, int mi, int s, int ms = 0) {
  return sys_days(year(y) / mo / d) + hours(h) + minutes(mi) + seconds(s) + milliseconds(ms);
}

// The seconds come first: second 0 of minute 30, in every hour.
TEST(CronSchedule, CurrencyJobExpression) { EXPECT_EQ(currency_schedule().expression(), "0 30 * * * * *"); }

TEST(CronSchedule, NextFireTimes) {
  struct Case {
    const char* name;
    seconds offset;
    // The next time is strictly later than the given one. If 10:30:00 gave itself back, a
    // scheduler asking at that moment would fire twice.
    TimePoint after, next;
  };
  const Case cases[] = {
      {"just before", seconds(0), utc(2024, 3, 5, 10, 29, 59, 999), utc(2024, 3, 5, 10, 30, 0)},
      {"exactly at: the next hour", seconds(0), utc(2024, 3, 5, 10, 30, 0), utc(2024, 3, 5, 11, 30, 0)},
      {"just after", seconds(0), utc(2024, 3, 5, 10, 30, 0, 1), utc(2024, 3, 5, 11, 30, 0)},
      {"top of the hour", seconds(0), utc(2024, 3, 5, 11, 0, 0), utc(2024, 3, 5, 11, 30, 0)},
      {"across midnight", seconds(0), utc(2024, 3, 5, 23, 30, 0, 500), utc(2024, 3, 6, 0, 30, 0)},
      {"across a month end", seconds(0), utc(2024, 2, 29, 23, 45, 0), utc(2024, 3, 1, 0, 30, 0)},
      {"across a year end", seconds(0), utc(2023, 12, 31, 23, 31, 0), utc(2024, 1, 1, 0, 30, 0)},
      {"half-hour zone: minute 30 there is minute 0 in UTC", hours(5) + minutes(30), utc(2024, 3, 5, 10, 15, 0),
       utc(2024, 3, 5, 11, 0, 0)},
      {"zone west of UTC across its midnight", -hours(8), utc(2024, 3, 6, 7, 45, 0), utc(2024, 3, 6, 8, 30, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CronSchedule schedule = currency_schedule();
    // The fields are read in local time and the result is turned back to UTC. At -8 hours, 07:45
    // UTC is 23:45 local; the next 00:30 local is 08:30 UTC.
    schedule.utc_offset = c.offset;
    EXPECT_EQ(schedule.next_after(c.after), c.next);
  }
}

TEST(CronSchedule, AllFieldsOpenFiresEverySecond) {
  const CronSchedule every_second;
  EXPECT_EQ(every_second.expression(), "* * * * * * *");
  // A fraction of a second is not carried over: 23:59:59.010 leads to the whole second at
  // midnight.
  EXPECT_EQ(every_second.next_after(utc(2024, 3, 5, 23, 59, 59, 10)), utc(2024, 3, 6, 0, 0, 0));
}

TEST(CronSchedule, FixedHour) {
  CronSchedule daily = currency_schedule();
  daily.hour = 4;
  // 04:30 has just been reached, so the next run is a day away; the query at 03:59 still finds the
  // same day's.
  EXPECT_EQ(daily.next_after(utc(2024, 3, 5, 4, 30, 0)), utc(2024, 3, 6, 4, 30, 0));
  EXPECT_EQ(daily.next_after(utc(2024, 3, 5, 3, 59, 0)), utc(2024, 3, 5, 4, 30, 0));
}

// Passes driven by a fixed clock: each wait moves the clock on by the poll
// interval, so hours of schedule run without sleeping.
TEST(Scheduler, RunsOncePerHourAtMinuteThirtyWhateverTheLocalZone) {
  // The odd 123 ms keep the polls off the due times: they fall at .123 and .623, so the first run
  // comes at 10:30:00.123. The clock's zone must not shift the UTC schedule.
  common::FixedClock clock(utc(2024, 3, 5, 9, 58, 0, 123), hours(9), "JST");
  std::vector<TimePoint> fired;
  Scheduler scheduler(
      currency_schedule(), [&](std::stop_token) { fired.push_back(clock.now()); }, clock,
      [&](milliseconds interval) {
        clock.advance(interval);
        return true;
      },
      milliseconds(500));
  while (clock.now() < utc(2024, 3, 5, 13, 0, 0)) ASSERT_TRUE(scheduler.run_pass());
  ASSERT_EQ(fired.size(), 3u);  // 10:30, 11:30, 12:30 UTC; not at start
  for (size_t i = 0; i < fired.size(); ++i) {
    const TimePoint due = utc(2024, 3, 5, 10 + static_cast<int>(i), 30, 0);
    EXPECT_GE(fired[i], due);
    // A run may be late by less than one poll interval, since the time is looked at only between
    // waits.
    EXPECT_LT(fired[i], due + milliseconds(500));
  }
}

TEST(Scheduler, StopsWhenTheWaitSaysSoAndSurvivesAFailingAction) {
  // One wait of 500 ms takes the clock to 10:30:00.400, past the due time, so the first pass
  // already fires.
  common::FixedClock clock(utc(2024, 3, 5, 10, 29, 59, 900));
  int runs = 0;
  bool keep_going = true;
  Scheduler scheduler(
      currency_schedule(),
      [&](std::stop_token) {
        ++runs;
        // The exception must stay inside the pass: a failed download may not end the schedule.
        throw std::runtime_error("offline");
      },
      clock,
      [&](milliseconds interval) {
        clock.advance(interval);
        return keep_going;
      },
      milliseconds(500));
  EXPECT_TRUE(scheduler.run_pass());
  EXPECT_EQ(runs, 1);
  keep_going = false;
  EXPECT_FALSE(scheduler.run_pass());
}

TEST(ScheduledJob, DestructionWakesTheWaitingThread) {
  // With an hour-long poll interval, a destructor that waited the interval
  // out would hang this test.
  ScheduledJob job(kCurrencyJobName, currency_schedule(), [](std::stop_token) {}, common::system_clock(), hours(1));
}

// A clock that moves on a minute at every look, so every pass finds its
// scheduled time reached.
class RacingClock final : public common::Clock {
 public:
  // Counts up inside a const method, hence mutable, and is read from the job's thread, hence
  // atomic.
  TimePoint now() const override { return utc(2024, 3, 5, 10, 0, 0) + minutes(ticks_++); }
  seconds local_offset(TimePoint) const override { return seconds(0); }
  std::string local_zone_name(TimePoint) const override { return "UTC"; }

 private:
  mutable std::atomic<int> ticks_{0};
};

TEST(ScheduledJob, DestructionEndsARequestOfTheRunningAction) {
  // Holds the test back until the server has the request, so the job is certain to be destroyed in
  // the middle of it.
  std::latch request_arrived(1);
  std::promise<void> release;
  // Shared, so that each call of the handler can wait on the same release.
  std::shared_future<void> released = release.get_future().share();
  testing::LoopbackHttpServer server([&](const testing::HttpExchange&) {
    request_arrived.count_down();
    released.wait();
    return testing::CannedResponse{200, "{}"};
  });
  std::atomic<bool> aborted{false};
  const RacingClock clock;
  // Open in all fields, the schedule is due every second, and this clock jumps a minute at a time.
  auto job = std::make_unique<ScheduledJob>(
      "test-job", CronSchedule{},
      [&](std::stop_token stop) {
        auto sent = http_send({.url = server.base_url() + "/api/rates", .timeout = minutes(5), .stop = stop});
        if (!sent && sent.error().find("aborted") != std::string::npos) aborted = true;
      },
      clock, milliseconds(1));
  request_arrived.wait();
  // Destroyed on another thread, so that a destructor that hangs shows up as a timeout here
  // instead of blocking the test.
  auto destroyed = std::async(std::launch::async, [&] { job.reset(); });
  // Two minutes is below the request's own timeout of five, so a request that merely timed out
  // cannot pass for one that was stopped.
  const bool ended = destroyed.wait_for(minutes(2)) == std::future_status::ready;
  // Needed on both outcomes: it frees a destructor that did wait for the answer, and the server's
  // destructor joins the thread this handler blocks.
  release.set_value();
  destroyed.wait();
  EXPECT_TRUE(ended) << "the job's end waited for the request";
  EXPECT_TRUE(aborted);
}

}  // namespace
}  // namespace quelto::app
