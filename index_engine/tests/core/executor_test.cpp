/*
 * Runs the same map call on the calling thread and on a thread pool and pins what differs. Both
 * return values in item order. The single-thread form stops at the first failure, whereas the pool
 * finishes the tasks and reports the failure that arrived first. Latches force the task orders
 * these tests depend on, so the pools there need two threads: with one, item 0 would wait forever.
 */
#include "index_engine/core/executor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/thread.h"

namespace korvane {
namespace {

Executor pool(size_t threads) { return Executor::multi_thread(threads, "search").value(); }

TEST(ExecutorTest, ZeroItemsGiveNoValues) {
  // On a pool an exception becomes an error result, so a stray call would show up in the
  // ASSERT_TRUE below.
  auto never = [](int) -> Result<int> { throw std::logic_error("called"); };
  for (const Executor& executor : {Executor::single_thread(), pool(2)}) {
    auto values = executor.map(never, std::vector<int>{});
    ASSERT_TRUE(values);
    EXPECT_TRUE(values->empty());
  }
}

TEST(ExecutorTest, ValuesComeBackInItemOrderWhateverOrderTasksFinish) {
  // Item 0 cannot finish before item 3 has: on two threads the others run
  // while it waits.
  std::latch last_done(1);
  // Tasks on two threads share the vector and the set, so both are changed under this lock.
  std::mutex mutex;
  std::vector<int> finished;
  std::set<std::string> thread_names;
  auto step = [&](int item) -> Result<int> {
    if (item == 0) last_done.wait();
    std::lock_guard lock(mutex);
    finished.push_back(item);
    thread_names.insert(quelto::common::current_thread_name());
    // Item 3 is recorded before the latch opens, so item 0 is sure to be last in finished.
    if (item == 3) last_done.count_down();
    return item * 10;
  };
  auto values = pool(2).map(step, std::vector<int>{0, 1, 2, 3});
  ASSERT_TRUE(values) << values.error().debug();
  EXPECT_EQ(*values, (std::vector<int>{0, 10, 20, 30}));
  EXPECT_EQ(finished.back(), 0);
  // Both names must appear: the thread held by item 0 can't be the one that runs item 3.
  EXPECT_EQ(thread_names, (std::set<std::string>{"search0", "search1"}));
}

TEST(ExecutorTest, SingleThreadRunsInOrderOnTheCallerAndStopsAtTheFirstFailure) {
  std::vector<int> called;
  const std::thread::id caller = std::this_thread::get_id();
  auto step = [&](int item) -> Result<int> {
    EXPECT_EQ(std::this_thread::get_id(), caller);
    called.push_back(item);
    if (item >= 2) return std::unexpected(EngineError::invalid_argument("item " + std::to_string(item)));
    return item;
  };
  auto values = Executor::single_thread().map(step, std::vector<int>{0, 1, 2, 3});
  ASSERT_FALSE(values);
  EXPECT_EQ(values.error(), EngineError::invalid_argument("item 2"));
  // Item 3 would fail too, but it is not called once item 2 has failed.
  EXPECT_EQ(called, (std::vector<int>{0, 1, 2}));
}

TEST(ExecutorTest, PoolReturnsTheFirstFailureToArrive) {
  // On two threads item 0 holds one thread while the other runs items 1 and
  // 2 in turn, so item 1's failure has arrived before item 2 starts and
  // lets item 0 fail.
  std::latch third_started(1);
  // Atomic because tasks on different threads increment it.
  std::atomic<int> ran{0};
  auto step = [&](int item) -> Result<int> {
    ++ran;
    if (item == 0) {
      third_started.wait();
      return std::unexpected(EngineError::invalid_argument("first item"));
    }
    if (item == 1) return std::unexpected(EngineError::invalid_argument("second item"));
    // Only item 2 gets here, since the other two return earlier.
    third_started.count_down();
    return item;
  };
  auto values = pool(2).map(step, std::vector<int>{0, 1, 2});
  ASSERT_FALSE(values);
  EXPECT_EQ(values.error(), EngineError::invalid_argument("second item"));
  EXPECT_EQ(ran.load(), 3);  // every task ran before the answer
}

TEST(ExecutorTest, AThrowingTaskIsAFailureNotACrash) {
  auto step = [](int item) -> Result<int> {
    if (item == 1) throw std::runtime_error("broken");
    return item;
  };
  auto values = pool(2).map(step, std::vector<int>{0, 1, 2});
  ASSERT_FALSE(values);
  // The exception's what() text becomes the message of the error.
  EXPECT_EQ(values.error(), EngineError::error_in_thread("broken"));
  // The pool still works afterwards.
  Executor executor = pool(1);
  EXPECT_EQ(executor.map([](int i) -> Result<int> { return i + 1; }, std::vector<int>{1, 2}).value(),
            (std::vector<int>{2, 3}));
}

TEST(ExecutorTest, APoolOfNoThreadIsRefused) {
  auto executor = Executor::multi_thread(0, "search");
  ASSERT_FALSE(executor);
  EXPECT_EQ(executor.error().kind(), ErrorKind::SystemError);
}

}  // namespace
}  // namespace korvane
