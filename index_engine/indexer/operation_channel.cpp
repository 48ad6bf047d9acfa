#include "index_engine/indexer/operation_channel.h"

namespace korvane {

bool OperationChannel::send(AddBatch batch) {
  std::unique_lock lock(mutex_);
  if (queue_.size() >= capacity_ && receivers_ != 0) {
    ++waiting_senders_;
    not_full_.wait(lock, [&] { return queue_.size() <= resume_at_ || receivers_ == 0; });
    --waiting_senders_;
  }
  if (receivers_ == 0 || closed_) return false;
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
    taken();
    if (!batch.empty()) return batch;
  }
}

void OperationChannel::taken() {
  if (waiting_senders_ != 0 && queue_.size() <= resume_at_) not_full_.notify_all();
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
