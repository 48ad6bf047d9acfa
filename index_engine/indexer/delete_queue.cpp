#include "index_engine/indexer/delete_queue.h"

#include <mutex>
#include <shared_mutex>
#include <utility>
#include <variant>

namespace korvane {
namespace delete_queue_detail {

struct QueueState {
  std::shared_mutex mutex;
  std::vector<DeleteOperation> pending;
  // The newest block, while anybody holds it.
  std::weak_ptr<Block> last_block;
};

struct Block {
  Block(std::shared_ptr<const std::vector<DeleteOperation>> ops, std::shared_ptr<QueueState> queue)
      : operations(std::move(ops)), next(std::move(queue)) {}
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  // A long chain would otherwise be released by one nested destructor call
  // per block and could exhaust the stack: the followers that only this
  // chain holds are unlinked and released one after another instead.
  ~Block() {
    auto* closed = std::get_if<std::shared_ptr<Block>>(&next);
    if (closed == nullptr) return;
    std::shared_ptr<Block> follower = std::move(*closed);
    // A closed block is no longer the queue's newest, so nothing can take a
    // new hold on it: a count of one means this chain is its only holder.
    // The newest block may still be reached through the queue, hence the
    // lock while its link is looked at.
    while (follower && follower.use_count() == 1) {
      std::shared_ptr<Block> after;
      {
        std::unique_lock lock(follower->next_mutex);
        auto* further = std::get_if<std::shared_ptr<Block>>(&follower->next);
        if (further == nullptr) break;
        after = std::move(*further);
      }
      follower = std::move(after);
    }
  }

  const std::shared_ptr<const std::vector<DeleteOperation>> operations;
  std::shared_mutex next_mutex;
  // "Writer" (the queue: this is the newest block and pending deletes come
  // after it) until it turns "closed" (the following block), once.
  std::variant<std::shared_ptr<QueueState>, std::shared_ptr<Block>> next;
};

}  // namespace delete_queue_detail

using delete_queue_detail::Block;
using delete_queue_detail::QueueState;

DeleteQueue::DeleteQueue() : state_(std::make_shared<QueueState>()) {}

void DeleteQueue::push(DeleteOperation operation) {
  std::unique_lock lock(state_->mutex);
  state_->pending.push_back(std::move(operation));
}

DeleteCursor DeleteQueue::cursor() const {
  {
    std::shared_lock lock(state_->mutex);
    if (std::shared_ptr<Block> last = state_->last_block.lock()) {
      const size_t end = last->operations->size();
      return DeleteCursor(std::move(last), end);
    }
  }
  std::unique_lock lock(state_->mutex);
  if (std::shared_ptr<Block> last = state_->last_block.lock()) {
    const size_t end = last->operations->size();
    return DeleteCursor(std::move(last), end);
  }
  auto block = std::make_shared<Block>(std::make_shared<const std::vector<DeleteOperation>>(), state_);
  state_->last_block = block;
  return DeleteCursor(std::move(block), 0);
}

bool DeleteCursor::load_block_if_required() {
  if (pos_ < block_->operations->size()) return true;
  // The current block stays held while its lock is: moving the cursor on
  // could otherwise release the block under its own lock.
  const std::shared_ptr<Block> current = block_;
  std::shared_ptr<Block> following;
  {
    std::shared_lock lock(current->next_mutex);
    if (auto* closed = std::get_if<std::shared_ptr<Block>>(&current->next)) following = *closed;
  }
  if (!following) {
    std::unique_lock lock(current->next_mutex);
    if (auto* closed = std::get_if<std::shared_ptr<Block>>(&current->next)) {
      following = *closed;
    } else {
      QueueState& queue = *std::get<std::shared_ptr<QueueState>>(current->next);
      std::unique_lock queue_lock(queue.mutex);
      if (queue.pending.empty()) return false;
      auto operations = std::make_shared<const std::vector<DeleteOperation>>(std::exchange(queue.pending, {}));
      following = std::make_shared<Block>(std::move(operations), std::get<std::shared_ptr<QueueState>>(current->next));
      queue.last_block = following;
      queue_lock.unlock();
      current->next = following;
    }
  }
  block_ = std::move(following);
  pos_ = 0;
  return true;
}

const DeleteOperation* DeleteCursor::get() {
  if (!load_block_if_required()) return nullptr;
  return &(*block_->operations)[pos_];
}

void DeleteCursor::advance() {
  if (load_block_if_required()) ++pos_;
}

void DeleteCursor::skip_to(Opstamp target) {
  while (true) {
    const DeleteOperation* operation = get();
    if (operation == nullptr || operation->opstamp >= target) return;
    advance();
  }
}

}  // namespace korvane
