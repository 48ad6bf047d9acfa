/*
 * Checks the delete queue and the cursors that walk it. push() adds a delete, get() gives the one
 * a cursor stands on or null at the end, and advance() steps past it. Pushed deletes stay pending
 * until a cursor needs them, which freezes them into a block; cursors made later start behind that
 * block. Cursors keep the chain of blocks alive, so the tests also cover releasing long chains and
 * reading from several threads.
 */
#include "index_engine/indexer/delete_queue.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

namespace korvane {
namespace {

DeleteOperation op(Opstamp opstamp) { return DeleteOperation{opstamp, Term::from_field_u64(Field(0), opstamp)}; }

// Every operation the cursor meets from where it stands, as opstamps.
std::vector<Opstamp> drain(DeleteCursor& cursor) {
  // Leaves the cursor at the end, from where the next call picks up deletes pushed in the
  // meantime.
  std::vector<Opstamp> seen;
  while (const DeleteOperation* operation = cursor.get()) {
    seen.push_back(operation->opstamp);
    cursor.advance();
  }
  return seen;
}

TEST(DeleteQueueTest, CursorSeesPendingDeletesButNotFrozenOnes) {
  DeleteQueue queue;
  DeleteCursor early = queue.cursor();
  queue.push(op(1));
  queue.push(op(2));
  // Still pending: a cursor made now meets them.
  DeleteCursor before_freeze = queue.cursor();
  EXPECT_EQ(drain(early), (std::vector<Opstamp>{1, 2}));  // freezes 1 and 2
  DeleteCursor after_freeze = queue.cursor();
  queue.push(op(3));
  // This cursor was made while 1 and 2 were pending, so it still meets them after another cursor
  // froze them, and then goes on to 3.
  EXPECT_EQ(drain(before_freeze), (std::vector<Opstamp>{1, 2, 3}));
  EXPECT_EQ(drain(after_freeze), (std::vector<Opstamp>{3}));
  EXPECT_TRUE(drain(early) == std::vector<Opstamp>{3});
  // At the end a cursor has nothing and advancing leaves it there.
  early.advance();
  EXPECT_EQ(early.get(), nullptr);
  queue.push(op(4));
  // The advance() at the end must not count against a later push, or 4 would be skipped.
  EXPECT_EQ(drain(early), std::vector<Opstamp>{4});
}

TEST(DeleteQueueTest, CopiesMoveIndependently) {
  DeleteQueue queue;
  DeleteCursor cursor = queue.cursor();
  for (Opstamp s : {1, 2, 3}) queue.push(op(s));
  // advance() works without a get() before it: this steps over 1.
  cursor.advance();
  DeleteCursor copy = cursor;
  EXPECT_EQ(drain(copy), (std::vector<Opstamp>{2, 3}));
  EXPECT_EQ(cursor.get()->opstamp, 2U);
}

TEST(DeleteQueueTest, SkipToStopsAtTheFirstOperationNotBelowTheTarget) {
  struct Case {
    Opstamp target;
    std::vector<Opstamp> left;
  };
  // A target between two opstamps stops at the next higher one, so 3 passes 2 and stands on 4.
  // Targets above 6 leave the cursor at the end.
  const std::vector<Case> cases = {
      {0, {2, 4, 6}}, {2, {2, 4, 6}}, {3, {4, 6}}, {6, {6}}, {7, {}}, {100, {}},
  };
  for (const Case& c : cases) {
    DeleteQueue queue;
    DeleteCursor cursor = queue.cursor();
    for (Opstamp s : {2, 4, 6}) queue.push(op(s));
    cursor.skip_to(c.target);
    EXPECT_EQ(drain(cursor), c.left) << "target " << c.target;
  }
}

TEST(DeleteQueueTest, ConcurrentCursorsEachSeeEveryDeleteOnceInOrder) {
  constexpr int kReaders = 3;
  constexpr Opstamp kDeletes = 3000;
  DeleteQueue queue;
  std::vector<DeleteCursor> cursors;
  for (int i = 0; i < kReaders; ++i) cursors.push_back(queue.cursor());
  std::vector<std::vector<Opstamp>> seen(kReaders);
  // One more than the readers: the main thread waits here too, so pushing starts only when the
  // readers are ready to run alongside it.
  std::latch start(kReaders + 1);
  std::vector<std::thread> threads;
  for (int i = 0; i < kReaders; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      // Null only means that nothing more has been pushed yet, so the reader asks again until it
      // has 3000. Each thread touches just its own cursor and list, and the queue is what they
      // share.
      while (seen[i].size() < kDeletes) {
        if (const DeleteOperation* operation = cursors[i].get()) {
          seen[i].push_back(operation->opstamp);
          cursors[i].advance();
        }
      }
    });
  }
  start.arrive_and_wait();
  for (Opstamp s = 1; s <= kDeletes; ++s) queue.push(op(s));
  for (std::thread& thread : threads) thread.join();
  std::vector<Opstamp> expected;
  for (Opstamp s = 1; s <= kDeletes; ++s) expected.push_back(s);
  for (int i = 0; i < kReaders; ++i) {
    EXPECT_EQ(seen[i], expected) << "reader " << i;
    // Nothing is left after 3000, so no delete came twice.
    EXPECT_EQ(cursors[i].get(), nullptr);
  }
}

TEST(DeleteQueueTest, ReleasingALongChainDoesNotRecurse) {
  // One block per delete: the leading cursor freezes each push on its own
  // while the trailing cursor holds the whole chain from its start.
  DeleteQueue queue;
  // Held by pointer so that the test can choose the moment of its release.
  auto trailing = std::make_unique<DeleteCursor>(queue.cursor());
  DeleteCursor leading = queue.cursor();
  constexpr Opstamp kBlocks = 300000;
  for (Opstamp s = 1; s <= kBlocks; ++s) {
    queue.push(op(s));
    // This get() freezes the single pending delete; without it several pushes could end up in one
    // block.
    ASSERT_NE(leading.get(), nullptr);
    leading.advance();
  }
  // Drops the last hold on the start of a chain of 300,000 blocks. Freeing them with one nested
  // call per block could exhaust the stack.
  trailing.reset();
  // The part still reachable survives the release.
  DeleteCursor fresh = queue.cursor();
  queue.push(op(kBlocks + 1));
  EXPECT_EQ(drain(leading), std::vector<Opstamp>{kBlocks + 1});
  EXPECT_EQ(drain(fresh), std::vector<Opstamp>{kBlocks + 1});
}

TEST(DeleteQueueTest, ReleasingTheMiddleOfAChainKeepsWhatALaterCursorHolds) {
  DeleteQueue queue;
  auto first = std::make_unique<DeleteCursor>(queue.cursor());
  DeleteCursor walker = queue.cursor();
  for (Opstamp s = 1; s <= 10; ++s) {
    queue.push(op(s));
    walker.get();
    // The four advances for 1 to 4 leave the walker on 5, and later pushes do not move it.
    if (s < 5) walker.advance();
  }
  // The walker stands on 5; the blocks before it go, the rest stay.
  first.reset();
  EXPECT_EQ(drain(walker), (std::vector<Opstamp>{5, 6, 7, 8, 9, 10}));
}

}  // namespace
}  // namespace korvane
