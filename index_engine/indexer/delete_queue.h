// The writer's log of deletes. Every delete, stamped with its opstamp, is
// appended to one `DeleteQueue`; every segment that deletes may still reach
// carries its own `DeleteCursor` into the log and applies the deletes it has
// not seen yet, when it is brought up to date.
//
// The log is a chain of immutable blocks. Pushed deletes wait in the queue's
// pending list; the first cursor that reaches the end of the newest block
// freezes them into a new block and links it after the old one. Cursors hold
// the chain from their block onwards and the queue holds none of it, so
// blocks that no cursor can reach any more are released by themselves.
//
// Pushing and making cursors may happen on any thread; each cursor is used
// by one thread at a time and shared by copying. Locks are taken in one
// order: a block's link, then the queue.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "index_engine/core/opstamp.h"
#include "index_engine/schema/term.h"

namespace korvane {

struct DeleteOperation {
  Opstamp opstamp = 0;
  // Every document holding this term and added before `opstamp` goes.
  Term term;
};

namespace delete_queue_detail {
struct QueueState;
struct Block;
}  // namespace delete_queue_detail

class DeleteCursor;

// Copies share one queue.
class DeleteQueue {
 public:
  DeleteQueue();

  void push(DeleteOperation operation);
  // A cursor after every delete frozen so far; deletes still pending are
  // ahead of it and it will meet them.
  DeleteCursor cursor() const;

 private:
  std::shared_ptr<delete_queue_detail::QueueState> state_;
};

// A place in the log. Copies move independently.
class DeleteCursor {
 public:
  // Whether there is a current operation; at the end of its block the
  // cursor moves on to the next one, freezing pending deletes if need be.
  bool load_block_if_required();
  // The current operation, if any; valid until the cursor moves or goes.
  const DeleteOperation* get();
  // Moves past the current operation, if any.
  void advance();
  // Moves past every operation with an opstamp below `target`.
  void skip_to(Opstamp target);

 private:
  friend class DeleteQueue;
  DeleteCursor(std::shared_ptr<delete_queue_detail::Block> block, size_t pos)
      : block_(std::move(block)), pos_(pos) {}
  std::shared_ptr<delete_queue_detail::Block> block_;
  size_t pos_;
};

}  // namespace korvane
