/*
 * Passes batches from senders to receivers through one queue, with a single mutex guarding the
 * queue, the document count and the receiver count. Senders sleep on one condition and receivers
 * on the other. A receiver has to exist before the first send, because without one the send
 * returns false at once.
 */
#include "index_engine/indexer/operation_channel.h"

namespace korvane {

bool OperationChannel::send(AddBatch batch) {
  std::unique_lock lock(mutex_);
  if (queued_ >= capacity_ && receivers_ != 0) {
    ++waiting_senders_;
    // With capacity 100, resume_at_ is 100 - 25 - 1 = 74, so a sender that met 100 queued
    // documents sleeps until 74 or fewer remain.
    not_full_.wait(lock, [&] { return queued_ <= resume_at_ || receivers_ == 0; });
    --waiting_senders_;
  }
  if (receivers_ == 0 || closed_) return false;
  queued_ += batch.size();
  queue_.push_back(std::move(batch));
  not_empty_.notify_one();
  return true;
}

void OperationChannel::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  not_empty_.notify_all();
}

std::optional<AddBatch> OperationChannel::receive() {
  std::unique_lock lock(mutex_);
  for (;;) {
    not_empty_.wait(lock, [&] { return !queue_.empty() || closed_; });
    if (queue_.empty()) return std::nullopt;
    AddBatch batch = std::move(queue_.front());
    queue_.pop_front();
    queued_ -= batch.size();
    taken();
    // An empty batch is swallowed here and the wait starts again.
    if (!batch.empty()) return batch;
  }
}

size_t OperationChannel::queued_documents() {
  std::lock_guard lock(mutex_);
  return queued_;
}

size_t OperationChannel::waiting_senders() {
  std::lock_guard lock(mutex_);
  return waiting_senders_;
}

void OperationChannel::taken() {
  if (waiting_senders_ != 0 && queued_ <= resume_at_) not_full_.notify_all();
}

OperationChannel::Receiver::Receiver(std::shared_ptr<OperationChannel> channel) : channel_(std::move(channel)) {
  std::lock_guard lock(channel_->mutex_);
  ++channel_->receivers_;
}

OperationChannel::Receiver::~Receiver() {
  std::lock_guard lock(channel_->mutex_);
  if (--channel_->receivers_ == 0) channel_->not_full_.notify_all();
}

}  // namespace korvane
