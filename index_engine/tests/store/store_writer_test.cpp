/*
 * Checks what StoreWriter puts out and when: the size at which a block is written, the closing
 * sequence, errors from the output, and the stacking of whole stores. The writer works on a
 * MemoryWriter whose log is shared with the test, so bytes and calls can be inspected while
 * writing and after close has consumed the writer. Most results are then read back through
 * StoreReader. The stacking tests also damage skip indexes byte by byte, to show that a refused
 * store leaves the writer as it was.
 */
#include "index_engine/store/store_writer.h"

#include <gtest/gtest.h>

#include "index_engine/tests/store/store_fixtures.h"

namespace korvane {
namespace {

using testing::bytes_of;
using testing::checkpoints_of;
using testing::doc_text;
using testing::MemoryWriter;
using testing::open_store;
using testing::write_store;
using testing::WriterLog;

// log must stay declared before writer: members are initialized in order of declaration, and the
// writer's initializer hands the log to its MemoryWriter. The log is shared, so it can still be
// read after close.
struct Output {
  std::shared_ptr<WriterLog> log = std::make_shared<WriterLog>();
  StoreWriter writer;

  // The result of create is dereferenced unchecked, so the compressor must be one that has a
  // codec.
  explicit Output(Compressor compressor = Compressor::Lz4, size_t block_size = StoreWriter::kBlockSize)
      : writer(*StoreWriter::create(std::make_unique<MemoryWriter>(log), compressor, block_size)) {}
};

std::vector<std::string> read_all(const StoreReader& reader) {
  std::vector<std::string> docs;
  RawDocIter iter = reader.iter_raw();
  while (auto doc = iter.next()) {
    // A failed document is reported here and left out of the list, so the caller's comparison
    // fails as well.
    EXPECT_TRUE(*doc);
    if (*doc) docs.emplace_back((*doc)->as_string_view());
  }
  return docs;
}

TEST(StoreWriterTest, BlockIsWrittenOnceItExceedsItsSize) {
  // A 16382-byte document takes 2 + 16382 = 16384 bytes of block: kept.
  // One byte more (16385): written at once.
  // With a block size of 4096: 4094 bytes are kept, 4095 written.
  const struct {
    size_t block_size;
    size_t doc_len;
    bool written;
  } cases[] = {{16384, 16382, false}, {16384, 16383, true}, {4096, 4094, false}, {4096, 4095, true}};
  for (const auto& c : cases) {
    // Without compression the output has exactly the size of the block, which lets the test
    // predict its length.
    Output out(Compressor::None, c.block_size);
    ASSERT_TRUE(out.writer.store_bytes(bytes_of(doc_text(0, c.doc_len))));
    EXPECT_EQ(!out.log->bytes.empty(), c.written) << c.doc_len;
    // The 2 is the length VInt in front of the document; each of these lengths is between 128 and
    // 16383 and takes two bytes.
    EXPECT_EQ(out.log->bytes.size(), c.written ? 2 + c.doc_len : 0);
  }
}

TEST(StoreWriterTest, LargeDocumentEndsItsBlockAndTheNextStartsAFreshOne) {
  const std::vector<std::string> docs = {"a", "b", doc_text(2, 20000), "c", "d"};
  const StoreReader reader = open_store(write_store(docs));
  const std::vector<Checkpoint> checkpoints = checkpoints_of(reader);
  // "a" and "b" take 2 bytes each and the large document 3 + 20000, so the first block reaches
  // 20007 bytes and ends after document 2. "c" and "d" stay far below the limit and are written on
  // close.
  ASSERT_EQ(checkpoints.size(), 2u);
  EXPECT_EQ(checkpoints[0].doc_start, 0u);
  EXPECT_EQ(checkpoints[0].doc_end, 3u);
  EXPECT_EQ(checkpoints[1].doc_start, 3u);
  EXPECT_EQ(checkpoints[1].doc_end, 5u);
  EXPECT_EQ(read_all(reader), docs);
}

TEST(StoreWriterTest, EmptyStoreIsASkipIndexOfNoLayerAndAFooterAtZero) {
  for (const Compressor compressor : {Compressor::None, Compressor::Lz4}) {
    // 25 bytes in all: 0x80 is VInt 0, the number of layers. The footer follows with the offset 0,
    // as there are no blocks in front of the skip index, the compressor id and 15 zero bytes.
    std::vector<uint8_t> expected = {0x80};
    write_u64_le(0, expected);
    expected.push_back(static_cast<uint8_t>(compressor));
    expected.insert(expected.end(), 15, 0);
    EXPECT_EQ(write_store({}, compressor), expected);
  }
}

TEST(StoreWriterTest, CloseWritesTheFooterFlushesAndFinishes) {
  Output out;
  ASSERT_TRUE(out.writer.store_bytes(bytes_of("hello")));
  EXPECT_GT(out.writer.mem_usage(), 0u);
  ASSERT_TRUE(std::move(out.writer).close());
  const std::vector<uint8_t>& body = out.log->bytes;
  ASSERT_GE(body.size(), 24u);
  // The footer takes the last 24 bytes and starts with the offset at which the blocks end and the
  // skip index begins.
  const uint64_t offset = load_u64_le(body.data() + body.size() - 24);
  EXPECT_EQ(body[body.size() - 16], 1);  // lz4
  EXPECT_EQ(std::vector<uint8_t>(body.end() - 15, body.end()), std::vector<uint8_t>(15, 0));
  EXPECT_EQ(load_u32_le(body.data()), 6u);  // the raw block: VInt 5 and "hello"
  // The skip index lies between the blocks and the footer and is not empty, so the offset must be
  // smaller than the footer's position.
  EXPECT_LT(offset, body.size() - 24);
  // The last three calls are compared in order: the data is flushed before the file is finished,
  // and the output is destroyed within close.
  const std::vector<std::string> tail(out.log->calls.end() - 3, out.log->calls.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"flush", "finish", "dropped"}));
}

TEST(StoreWriterTest, CompressorsWithoutCodecAreRefusedAtCreation) {
  const struct {
    Compressor compressor;
    const char* text;
  } cases[] = {{Compressor::Brotli, "brotli-compression-compression feature flag not activated"},
               {Compressor::Snappy, "snappy-compression feature flag not activated"}};
  for (const auto& c : cases) {
    // The refusal comes from create itself, before any document is taken. A reader, in contrast,
    // can open a store with such a compressor and fails on the first block.
    auto log = std::make_shared<WriterLog>();
    auto writer = StoreWriter::create(std::make_unique<MemoryWriter>(log), c.compressor);
    ASSERT_FALSE(writer);
    EXPECT_EQ(writer.error().kind(), IoErrorKind::Unsupported);
    EXPECT_EQ(writer.error().message(), c.text);
  }
}

TEST(StoreWriterTest, OutputErrorsAreReturned) {
  Output out;
  // Set before anything is stored. The small document only fills the buffer and succeeds; the one
  // of 17000 bytes pushes the block over 16384, so the failed write comes back from that call.
  out.log->fail_next_write = IoError(IoErrorKind::StorageFull, "disk full");
  ASSERT_TRUE(out.writer.store_bytes(bytes_of("small")));  // nothing written yet
  auto stored = out.writer.store_bytes(bytes_of(doc_text(1, 17000)));
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error().message(), "disk full");
}

TEST(StoreWriterTest, WritingABlockBeforeAnyDocumentIsABrokenCaller) {
  Output out;
  // The method is called directly because store_bytes always adds a document before it could write
  // a block.
  EXPECT_DEATH((void)out.writer.write_and_compress_block(), "assertion failed: self.doc > 0");
}

// Blocks of 2 documents of 9000 bytes each (the second one ends the block).
std::vector<std::string> two_per_block(size_t first, size_t blocks) {
  std::vector<std::string> docs;
  // A document takes 2 + 9000 = 9002 bytes, which is kept; the second makes 18004 and the block is
  // written. No partial block is left for close, so the number of blocks is exactly as asked.
  // first keeps the texts of different stores apart.
  for (size_t i = 0; i < 2 * blocks; ++i) docs.push_back(doc_text(first + i, 9000));
  return docs;
}

TEST(StoreWriterTest, StackedStoresContinueWithoutGapsAfterAFreshBlock) {
  const std::vector<std::string> a = two_per_block(100, 3);
  const std::vector<std::string> b = two_per_block(200, 9);
  const StoreReader reader_a = open_store(write_store(a));
  const StoreReader reader_b = open_store(write_store(b));

  Output out;
  const std::vector<std::string> own = {"x", "y", "z"};
  for (const std::string& doc : own) ASSERT_TRUE(out.writer.store_bytes(bytes_of(doc)));
  // The three buffered documents must go out as a block of their own first, or the stacked
  // documents would get lower ids than documents stored earlier.
  ASSERT_TRUE(out.writer.stack(reader_a));
  ASSERT_TRUE(out.writer.stack(reader_b));
  ASSERT_TRUE(out.writer.store_bytes(bytes_of("last")));
  EXPECT_EQ(out.writer.num_docs(), 3 + a.size() + b.size() + 1);
  ASSERT_TRUE(std::move(out.writer).close());

  const StoreReader stacked = open_store(out.log->bytes);
  const std::vector<Checkpoint> checkpoints = checkpoints_of(stacked);
  // Checkpoint 0 holds the own documents, 1 to 3 the blocks of a, 4 to 12 those of b, and 13 the
  // last document.
  ASSERT_EQ(checkpoints.size(), 1 + 3 + 9 + 1u);
  EXPECT_EQ(checkpoints[0].doc_end, 3u);  // the own documents were written out first
  // Stacked checkpoints have to be shifted to the new document and byte positions. A missed shift
  // would leave a gap or an overlap between neighbours.
  for (size_t i = 1; i < checkpoints.size(); ++i) EXPECT_TRUE(checkpoints[i].follows(checkpoints[i - 1])) << i;
  EXPECT_EQ(checkpoints.back().doc_end, 3 + a.size() + b.size() + 1);

  // The stacked blocks are the originals, byte for byte.
  const OwnedBytes data = *stacked.block_data();
  const OwnedBytes a_blocks = *reader_a.block_data();
  EXPECT_EQ(data.slice(checkpoints[1].byte_start, checkpoints[3].byte_end).as_string_view(),
            a_blocks.as_string_view());

  std::vector<std::string> expected = own;
  expected.insert(expected.end(), a.begin(), a.end());
  expected.insert(expected.end(), b.begin(), b.end());
  expected.push_back("last");
  EXPECT_EQ(read_all(stacked), expected);
  // Iteration alone could hide a wrong checkpoint, so each document is also looked up by its id.
  for (uint32_t doc = 0; doc < expected.size(); ++doc) {
    EXPECT_EQ(stacked.get_document_bytes(doc)->as_string_view(), expected[doc]) << doc;
  }
}

TEST(StoreWriterTest, StackingAnotherCompressorIsRefusedWithoutWriting) {
  const StoreReader plain = open_store(write_store(two_per_block(0, 2), Compressor::None));
  Output out(Compressor::Lz4);
  // Stacked blocks are copied as they are and the footer names one compressor for the whole store,
  // so blocks of another one could not be read afterwards.
  auto stacked = out.writer.stack(plain);
  ASSERT_FALSE(stacked);
  ASSERT_EQ(stacked.error().kind(), ErrorKind::IoError);
  EXPECT_EQ(stacked.error().io_error().kind(), IoErrorKind::InvalidInput);
  EXPECT_TRUE(out.log->bytes.empty());
}

// A store body of `blocks_len` bytes of blocks described by `checkpoints`,
// which must follow one another but may lie about the blocks.
std::vector<uint8_t> store_with_checkpoints(size_t blocks_len, const std::vector<Checkpoint>& checkpoints) {
  // The content of the blocks does not matter, as the cases built on this are to be refused by
  // their checkpoints alone.
  std::vector<uint8_t> body(blocks_len, 0);
  SkipIndexBuilder builder;
  for (const Checkpoint& checkpoint : checkpoints) builder.insert(checkpoint);
  const std::vector<uint8_t> skip_index = std::move(builder).serialize();
  body.insert(body.end(), skip_index.begin(), skip_index.end());
  DocStoreFooter{blocks_len, Compressor::None}.serialize(body);
  return body;
}

// `body` with the byte at `at` bytes into the skip index changed from
// `from` to `to`.
std::vector<uint8_t> with_skip_index_byte(std::vector<uint8_t> body, size_t at, uint8_t from, uint8_t to) {
  const size_t skip_index = static_cast<size_t>(load_u64_le(body.data() + body.size() - 24));
  // Confirms that the byte to be damaged is the one the case describes. If the skip index layout
  // changes, the test fails here and not with a puzzling result later.
  EXPECT_EQ(body[skip_index + at], from) << at;
  body[skip_index + at] = to;
  return body;
}

TEST(StoreWriterTest, StackingADamagedStoreIsDataCorruptionAndWritesNothing) {
  // Four blocks of two documents; its skip index is VInt 1 (one layer),
  // VInt of the layer's length, then the layer's one checkpoint block:
  // VInt 4 (checkpoints), VInt 0 (first doc), VInt 0 (first byte), ...
  const std::vector<uint8_t> sound = write_store(two_per_block(0, 4), Compressor::None);
  // The first three cases change single VInts of the sound index: 0x83 is 3, 0x85 is 5 and 0x80 is
  // 0. The others disagree with the 100 bytes of blocks, covering only 60 or reaching 160, or have
  // an impossible document count. In the last, 4294967294 documents on top of the three own ones
  // would make 4294967297, more than 32 bits hold.
  const struct {
    const char* damage;
    std::vector<uint8_t> body;
  } cases[] = {
      {"first document start 0 -> 3", with_skip_index_byte(sound, 3, 0x80, 0x83)},
      {"first block byte start 0 -> 5", with_skip_index_byte(sound, 4, 0x80, 0x85)},
      {"checkpoint block of no checkpoint", with_skip_index_byte(sound, 2, 0x84, 0x80)},
      {"blocks beyond the last checkpoint", store_with_checkpoints(100, {{0, 1, 0, 60}})},
      {"checkpoints beyond the blocks", store_with_checkpoints(100, {{0, 1, 0, 60}, {1, 2, 60, 160}})},
      {"block without documents", store_with_checkpoints(100, {{0, 1, 0, 60}, {1, 1, 60, 100}})},
      {"more documents than a store can hold", store_with_checkpoints(100, {{0, 0xFFFF'FFFE, 0, 100}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.damage);
    const StoreReader damaged = open_store(c.body);
    Output out(Compressor::None);
    // These stay in the buffer. If stack wrote them out before it had checked the other store, the
    // log would no longer be empty below.
    for (const char* doc : {"x", "y", "z"}) ASSERT_TRUE(out.writer.store_bytes(bytes_of(doc)));

    auto stacked = out.writer.stack(damaged);
    ASSERT_FALSE(stacked);
    EXPECT_EQ(stacked.error().kind(), ErrorKind::DataCorruption) << stacked.error().display();
    EXPECT_TRUE(out.log->bytes.empty());

    // The writer is untouched and still writes a sound store.
    EXPECT_EQ(out.writer.num_docs(), 3u);
    ASSERT_TRUE(std::move(out.writer).close());
    EXPECT_EQ(read_all(open_store(out.log->bytes)), (std::vector<std::string>{"x", "y", "z"}));
  }
  // The sound store itself stacks.
  Output out(Compressor::None);
  // The counterpart to the cases above: the undamaged store is accepted, so it was the damage that
  // got the others refused.
  ASSERT_TRUE(out.writer.stack(open_store(sound)));
  EXPECT_EQ(out.writer.num_docs(), 8u);
}

}  // namespace
}  // namespace korvane
