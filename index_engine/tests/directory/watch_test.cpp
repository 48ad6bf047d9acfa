/*
 * Tests how changes to a watched file reach subscribers, first through the router alone and then
 * through a directory with a polling thread. The router tests broadcast by hand and wait on the
 * returned future. The directory tests replace "meta.json" and wait on counters that the watcher's
 * hooks and the callbacks bump, so they depend on completed polls and not on fixed sleeps. Those
 * that start a watcher drop the directory and then wait for the thread to end.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "common/testing/temp_dir.h"
#include "index_engine/directory/file_watcher.h"
#include "index_engine/directory/mmap_directory.h"
#include "index_engine/directory/watch_event_router.h"
#include "index_engine/tests/directory/counter.h"

namespace korvane {
namespace {

using testing::Counter;
using namespace std::chrono_literals;

TEST(WatchEventRouterTest, CallsLiveCallbacksInOrderAndRemovesDroppedOnes) {
  WatchEventRouter router;
  std::mutex mutex;
  std::vector<std::string> calls;
  // Builds a callback that holds its own copy of the name and appends it to the shared list under
  // the lock.
  auto record = [&](std::string name) {
    return [&, name] {
      std::lock_guard lock(mutex);
      calls.push_back(name);
    };
  };
  WatchSubscription a = router.subscribe(record("a"));
  std::optional<WatchSubscription> b = router.subscribe(record("b"));
  WatchSubscription c = router.subscribe(record("c"));
  router.broadcast().get();
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "c"}));

  b.reset();
  calls.clear();
  // Dropping a subscription leaves its entry in the router; the next broadcast skips it and takes
  // it out, so the count goes from 3 to 2 only afterwards.
  EXPECT_EQ(router.entry_count(), 3u);
  router.broadcast().get();
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(router.entry_count(), 2u);
}

TEST(WatchEventRouterTest, BroadcastWithoutSubscribersIsReadyAtOnce) {
  WatchEventRouter router;
  { WatchSubscription gone = router.subscribe([] { FAIL(); }); }
  // The one subscription is already gone, so its callback must not run, and a wait of zero seconds
  // must find the future ready.
  std::future<void> done = router.broadcast();
  EXPECT_EQ(done.wait_for(0s), std::future_status::ready);
  EXPECT_EQ(router.entry_count(), 0u);
}

TEST(WatchEventRouterTest, CallbackMaySubscribeDuringABroadcast) {
  WatchEventRouter router;
  std::vector<WatchSubscription> added;
  // Subscribing from inside a callback would deadlock if the router held a non-recursive lock
  // while calling it. The new subscription is kept in `added`, so its entry is still live when the
  // entries are counted.
  WatchSubscription first = router.subscribe([&] { added.push_back(router.subscribe([] {})); });
  router.broadcast().get();
  EXPECT_EQ(added.size(), 1u);
  EXPECT_EQ(router.entry_count(), 2u);
}

TEST(WatchEventRouterTest, ThrowingCallbackReleasesTheWaiter) {
  WatchEventRouter router;
  WatchSubscription s = router.subscribe([] { throw std::runtime_error("callback failed"); });
  std::future<void> done = router.broadcast();
  // The wait must return although the callback threw. What get then reports is a future_error, as
  // for a promise dropped without a value, and not the callback's own runtime_error.
  done.wait();
  EXPECT_THROW(done.get(), std::future_error);
}

// Observes a watcher thread from the test: polls done and the thread's end.
struct WatcherProbe {
  // The hooks take shared ownership of the counters, so a watcher thread that outlives the probe
  // still has valid ones to bump.
  std::shared_ptr<Counter> polls = std::make_shared<Counter>();
  std::shared_ptr<Counter> ended = std::make_shared<Counter>();

  FileWatcherOptions options(std::chrono::milliseconds interval = 1ms) const {
    FileWatcherOptions o;
    o.poll_interval = interval;
    o.after_poll = [polls = polls] { polls->bump(); };
    o.on_thread_end = [ended = ended] { ended->bump(); };
    return o;
  }
};

struct MetaWatchTest : ::testing::Test {
  quelto::testing::TempDir dir;
  WatcherProbe probe;

  MmapDirectory open(std::chrono::milliseconds interval = 1ms) {
    auto directory = MmapDirectory::open(dir.path(), probe.options(interval));
    EXPECT_TRUE(directory);
    return std::move(*directory);
  }
  // Replaces "meta.json" whole, as commits do, so that no poll sees it half written.
  void write_meta(std::string_view content) {
    quelto::testing::write_file(dir / "meta.json.new", content);
    std::filesystem::rename(dir / "meta.json.new", dir / "meta.json");
  }
  // Waits for `n` more polls to complete.
  void wait_polls(int n) { ASSERT_TRUE(probe.polls->wait_for_at_least(probe.polls->value() + n)); }
};

TEST_F(MetaWatchTest, ExistingMetaFileCausesExactlyOneCall) {
  write_meta("{}");
  std::optional<MmapDirectory> directory = open();
  auto calls = std::make_shared<Counter>();
  auto subscription = directory->watch([calls] { calls->bump(); });
  ASSERT_TRUE(subscription);
  ASSERT_TRUE(calls->wait_for_at_least(1));
  // Three more polls of the unchanged file give a repeated call the chance to show up before the
  // count is checked.
  wait_polls(3);
  EXPECT_EQ(calls->value(), 1);

  write_meta("{\"changed\": true}");
  ASSERT_TRUE(calls->wait_for_at_least(2));
  wait_polls(3);
  EXPECT_EQ(calls->value(), 2);
  directory.reset();
  ASSERT_TRUE(probe.ended->wait_for_at_least(1));
}

TEST_F(MetaWatchTest, MissingMetaFileCallsNothingUntilItAppears) {
  std::optional<MmapDirectory> directory = open();
  auto calls = std::make_shared<Counter>();
  auto subscription = directory->watch([calls] { calls->bump(); });
  // Polls go on while the file is missing, and its absence must not count as a change.
  wait_polls(3);
  EXPECT_EQ(calls->value(), 0);
  write_meta("[]");
  ASSERT_TRUE(calls->wait_for_at_least(1));
  wait_polls(2);
  EXPECT_EQ(calls->value(), 1);
  directory.reset();
  ASSERT_TRUE(probe.ended->wait_for_at_least(1));
}

TEST_F(MetaWatchTest, TwoSubscriptionsShareOneThreadAndADroppedOneIsSkipped) {
  // No meta file yet: nothing is broadcast before both are subscribed.
  std::optional<MmapDirectory> directory = open();
  std::mutex mutex;
  std::vector<std::string> calls;
  auto broadcasts = std::make_shared<Counter>();
  auto first = directory->watch([&] {
    std::lock_guard lock(mutex);
    calls.push_back("first");
  });
  auto second = directory->watch([&, broadcasts] {
    {
      std::lock_guard lock(mutex);
      calls.push_back("second");
    }
    // Bumped by the later subscription after it has released the lock. Callbacks run in
    // subscription order, so once the test sees the count, "first" has been recorded too.
    broadcasts->bump();
  });
  write_meta("1");
  ASSERT_TRUE(broadcasts->wait_for_at_least(1));
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));
    calls.clear();
  }
  *first = WatchSubscription();
  write_meta("2");
  ASSERT_TRUE(broadcasts->wait_for_at_least(2));
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(calls, (std::vector<std::string>{"second"}));
  }
  // The callbacks refer to the local mutex and list, so the thread's end is awaited while both
  // still exist.
  directory.reset();
  ASSERT_TRUE(probe.ended->wait_for_at_least(1));
}

TEST_F(MetaWatchTest, DroppingTheDirectoryWakesAndEndsASleepingWatcher) {
  write_meta("{}");
  // After its first poll the watcher sleeps for an hour, so it can end promptly only if dropping
  // the directory wakes it. The poll count staying at 1 shows that it leaves without polling
  // again.
  std::optional<MmapDirectory> directory = open(std::chrono::hours(1));
  auto subscription = directory->watch([] {});
  ASSERT_TRUE(probe.polls->wait_for_at_least(1));
  directory.reset();
  ASSERT_TRUE(probe.ended->wait_for_at_least(1));
  EXPECT_EQ(probe.polls->value(), 1);
}

// A watcher built and destroyed without a subscription must run neither hook, which shows that no
// thread was started.
TEST(FileWatcherTest, NothingStartsBeforeTheFirstSubscription) {
  WatcherProbe probe;
  { FileWatcher watcher("/nonexistent/meta.json", probe.options()); }
  EXPECT_EQ(probe.polls->value(), 0);
  EXPECT_EQ(probe.ended->value(), 0);
}

}  // namespace
}  // namespace korvane
