#include "index_engine/indexer/operation_channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace korvane {
namespace {

AddBatch batch_of(Opstamp opstamp) {
  AddBatch batch;
  batch.push_back(AddOperation{opstamp, Document()});
  return batch;
}

// Past its inline room a batch keeps every operation, in order, and a
// moved batch carries them all.
TEST(AddBatchTest, OperationsKeepTheirOrderInlineAndBeyond) {
  for (const Opstamp count : {Opstamp{1}, Opstamp{4}, Opstamp{5}, Opstamp{13}}) {
    AddBatch batch;
    for (Opstamp stamp = 0; stamp < count; ++stamp) {
      Document document;
      document.add(Field(0), Value::u64(stamp * 10));
      batch.push_back(AddOperation{stamp, std::move(document)});
    }
    const AddBatch moved = std::move(batch);
    ASSERT_EQ(moved.size(), count);
    Opstamp expected = 0;
    for (const AddOperation& operation : moved) {
      EXPECT_EQ(operation.opstamp, expected);
      EXPECT_EQ(operation.document.get_first(Field(0))->as_u64(), std::optional<uint64_t>(expected * 10));
      ++expected;
    }
    EXPECT_EQ(expected, count);
  }
}

// A sender far ahead of its receivers keeps blocking and resuming on a
// small channel; every batch still arrives once, in order, and the stream
// ends after the last.
TEST(OperationChannelTest, BatchesArriveInOrderThroughAFullChannel) {
  for (const size_t capacity : {size_t{1}, size_t{4}, size_t{10}}) {
    auto channel = std::make_shared<OperationChannel>(capacity);
    std::vector<Opstamp> received;
    std::thread receiver([&, receiving = OperationChannel::Receiver(channel)] {
      while (std::optional<AddBatch> batch = receiving->receive()) received.push_back(batch->front().opstamp);
    });
    for (Opstamp stamp = 0; stamp < 500; ++stamp) ASSERT_TRUE(channel->send(batch_of(stamp)));
    channel->close();
    receiver.join();
    ASSERT_EQ(received.size(), 500U) << capacity;
    for (Opstamp stamp = 0; stamp < 500; ++stamp) EXPECT_EQ(received[stamp], stamp);
  }
}

// The channel's room is counted in documents: batches of several documents
// fill it as fast as that many single ones, and still arrive whole and in
// order through a channel smaller than one of them.
TEST(OperationChannelTest, BatchesOfSeveralDocumentsArriveWholeThroughASmallChannel) {
  for (const size_t capacity : {size_t{1}, size_t{3}, size_t{10}}) {
    auto channel = std::make_shared<OperationChannel>(capacity);
    std::vector<std::vector<Opstamp>> received;
    std::thread receiver([&, receiving = OperationChannel::Receiver(channel)] {
      while (std::optional<AddBatch> batch = receiving->receive()) {
        received.emplace_back();
        for (const AddOperation& operation : *batch) received.back().push_back(operation.opstamp);
      }
    });
    Opstamp stamp = 0;
    for (size_t i = 0; i < 200; ++i) {
      AddBatch batch;
      for (size_t k = 0; k < 1 + i % 7; ++k) batch.push_back(AddOperation{stamp++, Document()});
      ASSERT_TRUE(channel->send(std::move(batch)));
    }
    channel->close();
    receiver.join();
    ASSERT_EQ(received.size(), 200U) << capacity;
    Opstamp expected = 0;
    for (size_t i = 0; i < received.size(); ++i) {
      ASSERT_EQ(received[i].size(), 1 + i % 7);
      for (const Opstamp got : received[i]) EXPECT_EQ(got, expected++);
    }
  }
}

// Once the documents queued reach the room, a sender waits, however few
// batches hold them, and is let go as the receiver drains them.
TEST(OperationChannelTest, ASenderWaitsOnceTheQueuedDocumentsFillTheRoom) {
  auto channel = std::make_shared<OperationChannel>(4);
  OperationChannel::Receiver receiver(channel);
  AddBatch four;
  for (Opstamp stamp = 0; stamp < 4; ++stamp) four.push_back(AddOperation{stamp, Document()});
  ASSERT_TRUE(channel->send(std::move(four)));
  EXPECT_EQ(channel->queued_documents(), 4U);
  std::atomic<bool> sent = false;
  std::thread sender([&] { sent = channel->send(batch_of(4)); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (channel->waiting_senders() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_EQ(channel->waiting_senders(), 1U) << "one batch of four fills a room of four";
  EXPECT_FALSE(sent);
  std::optional<AddBatch> first = receiver->receive();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size(), 4U);
  sender.join();
  EXPECT_TRUE(sent);
  EXPECT_EQ(channel->queued_documents(), 1U);
  std::optional<AddBatch> second = receiver->receive();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->front().opstamp, 4U);
}

// A sender waiting on a full channel is released with a failure when the
// last receiver goes, instead of waiting for workers that are gone.
TEST(OperationChannelTest, BlockedSenderFailsOnceNoReceiverIsLeft) {
  auto channel = std::make_shared<OperationChannel>(2);
  std::optional<OperationChannel::Receiver> receiver(std::in_place, channel);
  ASSERT_TRUE(channel->send(batch_of(0)));
  ASSERT_TRUE(channel->send(batch_of(1)));
  bool sent = true;
  std::thread sender([&] { sent = channel->send(batch_of(2)); });
  receiver.reset();
  sender.join();
  EXPECT_FALSE(sent);
}

}  // namespace
}  // namespace korvane
