// The bounded channel that carries batches of added documents from the
// writer's callers to its indexing workers. Its room is counted in
// documents, so that a stream of larger batches holds no more documents in
// memory than one of single documents. Senders block while it is full (a
// batch is taken whole as long as any room is left); a receiver sees the
// end of the stream once it is closed and drained.
// Sending fails once no receiver is left, so a caller never waits for
// workers that are gone.
//
// A sender that found the channel full is woken once a quarter of it has
// drained, not after every batch taken: callers outrun the workers, and
// waking the caller for each document would cost two system calls per
// document.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "index_engine/indexer/add_batch.h"

namespace korvane {

class OperationChannel {
 public:
  // `capacity` (documents) is at least 1.
  explicit OperationChannel(size_t capacity)
      : capacity_(capacity), resume_at_(capacity == 0 ? 0 : capacity - capacity / 4 - 1) {}

  // False when no receiver is left; the batch is then dropped.
  bool send(AddBatch batch);
  // Ends the stream; queued batches are still delivered.
  void close();
  // Waits for a batch; none once the stream has ended.
  std::optional<AddBatch> receive();

  // The documents waiting to be received, and the senders waiting for room.
  size_t queued_documents();
  size_t waiting_senders();

  // Receivers are counted so that senders can tell when all have gone.
  class Receiver {
   public:
    explicit Receiver(std::shared_ptr<OperationChannel> channel);
    Receiver(const Receiver& other) : Receiver(other.channel_) {}
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver();
    OperationChannel& operator*() const { return *channel_; }
    OperationChannel* operator->() const { return channel_.get(); }

   private:
    std::shared_ptr<OperationChannel> channel_;
  };

 private:
  std::mutex mutex_;
  std::condition_variable not_full_;
  std::condition_variable not_empty_;
  // Called with the lock held after a batch left the queue.
  void taken();

  std::deque<AddBatch> queue_;
  // The documents of the batches in `queue_`.
  size_t queued_ = 0;
  const size_t capacity_;
  // A waiting sender is woken when the queue is down to this many documents.
  const size_t resume_at_;
  size_t waiting_senders_ = 0;
  size_t receivers_ = 0;
  bool closed_ = false;
};

}  // namespace korvane
