#include "index_engine/indexer/operation_channel.h"

#include <gtest/gtest.h>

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
