/*
 * Drives a buffering writer over an in-memory sink and checks what reaches that sink and when. The
 * sink notes its calls as text, such as "write 11", in a log it shares with the test, so the log
 * outlives the writer. Through the same log a test makes the sink take few bytes, take none, or
 * fail.
 */
#include "index_engine/directory/buffered_file_writer.h"

#include <gtest/gtest.h>

#include "index_engine/common/byte_counting_writer.h"
#include "index_engine/tests/directory/test_writers.h"

namespace korvane {
namespace {

using testing::as_bytes;
using testing::MemoryWriter;
using testing::WriterLog;
using Calls = std::vector<std::string>;

// The optional lets a test destroy the writer early with reset() and then look at what its
// destructor did.
struct BufferedFileWriterTest : ::testing::Test {
  std::shared_ptr<WriterLog> log = std::make_shared<WriterLog>();
  std::optional<BufferedFileWriter> writer{BufferedFileWriter(std::make_unique<MemoryWriter>(log))};
};

TEST_F(BufferedFileWriterTest, FinishWritesTheBufferThenFlushesThenFinishes) {
  ASSERT_TRUE(writer->write_all("hello"));
  ASSERT_TRUE(writer->write_all(" world"));
  EXPECT_TRUE(log->calls.empty());
  ASSERT_TRUE(writer->finish());
  EXPECT_EQ(log->calls, (Calls{"write 11", "flush", "finish", "dropped"}));
  EXPECT_EQ(log->text(), "hello world");
  writer.reset();
  EXPECT_EQ(log->calls.size(), 4u);
}

TEST_F(BufferedFileWriterTest, DroppedWithoutFinishWritesTheBufferButNeverFinishes) {
  ASSERT_TRUE(writer->write_all("tail"));
  writer.reset();
  EXPECT_EQ(log->calls, (Calls{"write 4", "dropped"}));
  EXPECT_EQ(log->text(), "tail");
}

TEST_F(BufferedFileWriterTest, FullBufferIsHandedOverAndLargeWritesGoStraightThrough) {
  const std::string chunk(5000, 'a');
  ASSERT_TRUE(writer->write_all(chunk));
  ASSERT_TRUE(writer->write_all(chunk));  // would overflow: the first chunk goes out
  EXPECT_EQ(log->calls, (Calls{"write 5000"}));
  const std::string big(BufferedFileWriter::kCapacity, 'b');
  ASSERT_TRUE(writer->write_all(big));
  // The buffer holds 8192 bytes and 5000 + 5000 does not fit, so only the first chunk had gone
  // out. The big write pushes the second chunk out ahead of itself, which keeps the byte order,
  // and then passes through unbuffered.
  EXPECT_EQ(log->calls, (Calls{"write 5000", "write 5000", "write 8192"}));
  EXPECT_EQ(writer->buffered(), 0u);
}

TEST_F(BufferedFileWriterTest, PartialAndInterruptedInnerWritesAreRetried) {
  log->max_per_write = 3;
  log->interrupts_left = 1;
  ASSERT_TRUE(writer->write_all("abcdefgh"));
  ASSERT_TRUE(writer->flush());
  EXPECT_EQ(log->text(), "abcdefgh");
  // Eight bytes at three per write go out as 3 + 3 + 2. The interrupted attempt leaves neither an
  // entry nor an error.
  EXPECT_EQ(log->calls, (Calls{"write 3", "write 3", "write 2", "flush"}));
}

TEST_F(BufferedFileWriterTest, FailedHandOverKeepsTheUnwrittenBytes) {
  ASSERT_TRUE(writer->write_all("abcdef"));
  log->take_nothing = true;
  auto flushed = writer->flush();
  ASSERT_FALSE(flushed);
  EXPECT_EQ(flushed.error().kind(), IoErrorKind::WriteZero);
  EXPECT_EQ(writer->buffered(), 6u);
  log->take_nothing = false;
  log->fail_next_write = IoError(IoErrorKind::StorageFull, "full");
  EXPECT_EQ(writer->finish().error().kind(), IoErrorKind::StorageFull);
  // A failed finish() keeps both the sink and the bytes, so it can be called again without losing
  // or repeating any.
  EXPECT_EQ(writer->buffered(), 6u);
  ASSERT_TRUE(writer->finish());
  EXPECT_EQ(log->text(), "abcdef");
}

TEST_F(BufferedFileWriterTest, IntoInnerWritesTheBufferFirst) {
  ASSERT_TRUE(writer->write_all("xyz"));
  auto inner = std::move(*writer).into_inner();
  ASSERT_TRUE(inner);
  EXPECT_EQ(log->text(), "xyz");
  writer.reset();
  // There is no "dropped" entry because `inner` still owns the sink when the emptied writer is
  // destroyed.
  EXPECT_EQ(log->calls, (Calls{"write 3"}));
}

TEST(WriterTest, WriteAllFailsWhenNothingIsTaken) {
  auto log = std::make_shared<WriterLog>();
  log->take_nothing = true;
  MemoryWriter writer(log);
  auto r = writer.write_all("a");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), IoError(IoErrorKind::WriteZero, "failed to write whole buffer"));
}

TEST(WriterTest, WriteVectoredWritesTheFirstNonEmptyPiece) {
  auto log = std::make_shared<WriterLog>();
  MemoryWriter writer(log);
  const std::vector<std::span<const uint8_t>> pieces = {as_bytes(""), as_bytes("ab"), as_bytes("cd")};
  EXPECT_EQ(writer.write_vectored(pieces), 2u);
  EXPECT_EQ(log->text(), "ab");
}

TEST(ByteCountingWriterTest, CountsAcceptedBytesAndStacks) {
  auto log = std::make_shared<WriterLog>();
  ByteCountingWriter outer(std::make_unique<MemoryWriter>(log));
  ASSERT_TRUE(outer.write_all("head"));
  ByteCountingWriter part = ByteCountingWriter::borrowing(outer);
  log->max_per_write = 2;
  ASSERT_TRUE(part.write_all("body!"));
  log->fail_next_write = IoError(IoErrorKind::Other, "boom");
  EXPECT_FALSE(part.write(as_bytes("x")));
  // The failed "x" counts nowhere. The borrowing counter writes through the outer one, so its 5
  // bytes join the 4 of "head" there, giving 9.
  EXPECT_EQ(part.written_bytes(), 5u);
  EXPECT_EQ(outer.written_bytes(), 9u);
  ASSERT_TRUE(part.finish());
  // Finishing a borrowing counter only flushes, which leaves the outer one open for its own
  // finish().
  EXPECT_EQ(log->calls.back(), "flush");
  ASSERT_TRUE(outer.finish());
  EXPECT_EQ(log->calls.back(), "finish");
}

}  // namespace
}  // namespace korvane
