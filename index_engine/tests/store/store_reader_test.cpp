/*
 * Builds document stores in memory and checks what StoreReader returns for them, by document id
 * and by iteration. Some bodies come from the real writer, others are put together block by block
 * so that one chosen part is damaged or at odds with the rest. The text helper turns a failed read
 * into a string, so the same comparisons serve good and failed documents. The caching tests look
 * at which buffer a result points into, not just at its content, so the order of their fetches
 * matters.
 */
#include "index_engine/store/store_reader.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "common/testing/temp_dir.h"
#include "index_engine/common/bitset.h"
#include "index_engine/directory/managed_directory.h"
#include "index_engine/directory/mmap_directory.h"
#include "index_engine/tests/store/store_fixtures.h"

namespace korvane {
namespace {

using testing::assemble_store;
using testing::checkpoints_of;
using testing::doc_text;
using testing::open_store;
using testing::path_docs;
using testing::raw_block;
using testing::write_store;

// An error becomes a string starting with "<error", so a failed read shows up as a readable
// mismatch instead of a bad dereference. One test below checks for that prefix.
std::string text(const Result<OwnedBytes>& bytes) {
  if (!bytes) return "<error " + bytes.error().display() + ">";
  return std::string(bytes->as_string_view());
}

// Documents of varied length, about 5 blocks of them.
std::vector<std::string> varied_docs() {
  std::vector<std::string> docs;
  // Since 37 and 400 share no factor, each length from 20 to 419 occurs exactly once: document 0
  // has 20 bytes, document 1 has 57, document 11 has 20 + 407 % 400 = 27. Lengths on both sides of
  // 128 bring in length prefixes of one and of two bytes.
  for (size_t i = 0; i < 400; ++i) docs.push_back(doc_text(i, 20 + (i * 37) % 400));
  return docs;
}

// Without an alive set the documents are all yielded. A failed document becomes an error string
// and the loop goes on; only an empty optional from next() ends it.
std::vector<std::string> iterate(const StoreReader& reader, std::optional<BitSetView> alive = std::nullopt) {
  std::vector<std::string> docs;
  RawDocIter iter = reader.iter_raw(std::move(alive));
  while (auto doc = iter.next()) docs.push_back(text(*doc));
  return docs;
}

// Starts from a set with num_docs bits on and clears the deleted ones, then serializes it, because
// a BitSetView is opened over serialized bytes. The bytes are moved into the view's OwnedBytes, so
// the view stays usable after this function returns.
BitSetView alive_set(uint32_t num_docs, const std::vector<uint32_t>& deleted) {
  BitSet set = BitSet::new_all_set(num_docs);
  for (uint32_t doc : deleted) set.remove(doc);
  std::vector<uint8_t> bytes;
  set.serialize_into(bytes);
  return *BitSetView::open(OwnedBytes::from_vec(std::move(bytes)));
}

TEST(StoreReaderTest, FindsFirstAndLastDocumentOfEveryBlock) {
  for (const Compressor compressor : {Compressor::Lz4, Compressor::None}) {
    const std::vector<std::string> docs = varied_docs();
    const StoreReader reader = open_store(write_store(docs, compressor));
    EXPECT_EQ(reader.compressor(), compressor);
    const std::vector<Checkpoint> checkpoints = checkpoints_of(reader);
    // Guards the fixture: with fewer blocks the loop would hardly test the search for a block.
    ASSERT_GE(checkpoints.size(), 4u);
    for (const Checkpoint& checkpoint : checkpoints) {
      EXPECT_EQ(text(reader.get_document_bytes(checkpoint.doc_start)), docs[checkpoint.doc_start]);
      // doc_end is exclusive, so doc_end - 1 is the block's last document and doc_end already
      // belongs to the next block. An off-by-one in the lookup would show at these two ids first.
      EXPECT_EQ(text(reader.get_document_bytes(checkpoint.doc_end - 1)), docs[checkpoint.doc_end - 1]);
    }
    EXPECT_EQ(checkpoints.back().doc_end, docs.size());
    for (uint32_t doc = 0; doc < docs.size(); ++doc) ASSERT_EQ(text(reader.get_document_bytes(doc)), docs[doc]);
  }
}

TEST(StoreReaderTest, DocumentIdAtTheCountIsNotFound) {
  const StoreReader reader = open_store(write_store(path_docs(10)));
  // Ids 0 to 9 exist, so 10 is the first one outside. UINT32_MAX would expose a lookup that adds
  // one to the id and wraps to 0.
  for (const uint32_t doc : {10u, 11u, UINT32_MAX}) {
    auto bytes = reader.get_document_bytes(doc);
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error().kind(), ErrorKind::InvalidArgument);
    EXPECT_EQ(bytes.error().text(), "Failed to lookup Doc #" + std::to_string(doc) + ".");
  }
}

// A skip index that finds no block for a document the segment has (one
// damaged so that its checkpoints end early) is damage, told apart from a
// document the segment does not have.
TEST(StoreReaderTest, ADocumentOfTheSegmentNoCheckpointCoversIsDataCorruption) {
  // The two blocks cover documents 0 to 2, while the reader is opened below for a segment of 5.
  // That gives three ranges: 0 to 2 are readable, 3 and 4 belong to the segment but have no block,
  // and from 5 on the id itself is wrong.
  const std::vector<uint8_t> body = assemble_store({{raw_block({"a", "b"}), 2}, {raw_block({"c"}), 1}}, Compressor::None);
  auto reader = StoreReader::open(FileSlice::from_vec(body), 5);
  ASSERT_TRUE(reader);
  const struct {
    uint32_t doc;
    // No kind means that the document is expected to be readable.
    std::optional<ErrorKind> kind;
  } cases[] = {{2, std::nullopt}, {3, ErrorKind::DataCorruption}, {4, ErrorKind::DataCorruption},
               {5, ErrorKind::InvalidArgument}, {UINT32_MAX, ErrorKind::InvalidArgument}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    auto bytes = reader->get_document_bytes(c.doc);
    if (!c.kind) {
      EXPECT_EQ(text(bytes), "c");
      continue;
    }
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error().kind(), *c.kind) << bytes.error().display();
  }
  EXPECT_EQ(reader->get_document_bytes(3).error().display(),
            "Data corrupted: 'Data corruption: doc store skip index finds no block for doc 3 of the segment's 5.'");
}

TEST(StoreReaderTest, DocumentBytesShareTheCachedBlock) {
  const StoreReader reader = open_store(write_store(path_docs(50)));
  // The later document is fetched first on purpose. Its prefix of the block also holds document 3,
  // so the second fetch is served from the same buffer. In the opposite order the prefix might
  // have to grow, which gives a new buffer.
  auto last = reader.get_document_bytes(49);
  auto first = reader.get_document_bytes(3);
  ASSERT_TRUE(first && last);
  EXPECT_TRUE(first->shares_owner_with(*last));
  // Copies of a reader share its cache.
  const StoreReader copy = reader;
  // The copy was made after the block had been cached, and still hands out a slice of that same
  // buffer.
  EXPECT_TRUE(copy.get_document_bytes(7)->shares_owner_with(*first));
}

TEST(StoreReaderTest, ABlockIsDecompressedOnlyAsFarAsTheDocumentsAskedFor) {
  const std::vector<std::string> docs = path_docs(250);
  const StoreReader reader = open_store(write_store(docs));
  const std::vector<Checkpoint> checkpoints = checkpoints_of(reader);
  // The first block must hold many more documents than the prefix kept for document 0, or the last
  // document would already lie inside that prefix and the buffers below would not differ.
  ASSERT_GE(checkpoints[0].doc_end, 200u) << "the test wants one block of many documents";
  const uint32_t last = checkpoints[0].doc_end - 1;

  auto front = reader.get_document_bytes(0);
  auto near = reader.get_document_bytes(1);
  ASSERT_TRUE(front && near);
  EXPECT_TRUE(near->shares_owner_with(*front)) << "inside the kept prefix";
  // The prefix ended well before the block's end: the last document needs
  // a longer one, which then serves the earlier documents too.
  auto end = reader.get_document_bytes(last);
  ASSERT_TRUE(end);
  // The longer prefix is a new buffer. The slice held in front still refers to the old one, which
  // is why the two owners can be compared here.
  EXPECT_FALSE(end->shares_owner_with(*front));
  EXPECT_EQ(end->as_string_view(), docs[last]);
  EXPECT_TRUE(reader.get_document_bytes(0)->shares_owner_with(*end));
  // A whole block read for iterating replaces the prefix in the cache.
  EXPECT_EQ(iterate(reader), docs);
}

// Each order puts a different load on the partly decompressed blocks. Ascending ids need ever
// longer prefixes, descending ids ask for the end of a block first, and strides of 7 come back to
// a block after others have been read.
TEST(StoreReaderTest, EveryDocumentInAnyOrderOfAsking) {
  const std::vector<std::string> docs = varied_docs();
  for (const Compressor compressor : {Compressor::Lz4, Compressor::None}) {
    std::vector<uint32_t> order(docs.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    const std::vector<std::vector<uint32_t>> orders = {
        order, std::vector<uint32_t>(order.rbegin(), order.rend()),
        [&] {
          std::vector<uint32_t> strided;
          // Step 0 gives 0, 7, ... 399, step 1 gives 1, 8, ... and so on. The seven steps are the
          // seven remainders, so each document is asked for exactly once.
          for (uint32_t step = 0; step < 7; ++step)
            for (uint32_t i = step; i < order.size(); i += 7) strided.push_back(i);
          return strided;
        }()};
    for (const auto& asked : orders) {
      // A new reader for each order starts with an empty cache; a shared one would let later
      // orders run on blocks already decompressed by the first.
      const StoreReader reader = open_store(write_store(docs, compressor));
      for (const uint32_t doc : asked) ASSERT_EQ(text(reader.get_document_bytes(doc)), docs[doc]) << doc;
    }
  }
}

TEST(StoreReaderTest, CachedBlockIsDecompressedAgainAfter100OtherBlocks) {
  // One document per block (each one exceeds the block size alone).
  std::vector<std::string> docs;
  for (size_t i = 0; i < 201; ++i) docs.push_back(doc_text(i, 16385));
  const StoreReader reader = open_store(write_store(docs));
  // With one document per block, a document id is also a block number, and the counts in the loops
  // below are counts of blocks.
  ASSERT_EQ(checkpoints_of(reader).size(), 201u);
  // Dereferences the result unchecked, so it is meant for ids that are known to be readable.
  const auto block_of = [&](uint32_t doc) { return *reader.get_document_bytes(doc); };

  // Held to the end of the test, so that the buffer stays alive for comparison even after the
  // cache has let go of it.
  const OwnedBytes first = block_of(0);
  for (uint32_t doc = 1; doc < 100; ++doc) block_of(doc);  // 99 other blocks: 0 stays
  // Block 0 and the 99 others make 100 cached blocks, which still fit. This hit may count as a new
  // use of block 0, so the next loop reads a full 100 other blocks before expecting it to be gone.
  const OwnedBytes hit = block_of(0);
  EXPECT_TRUE(hit.shares_owner_with(first));
  for (uint32_t doc = 100; doc < 200; ++doc) block_of(doc);  // 100 other blocks: 0 goes
  const OwnedBytes again = block_of(0);
  EXPECT_FALSE(again.shares_owner_with(first));
  // The buffer is new but its content has to be the same.
  EXPECT_EQ(again.as_string_view(), first.as_string_view());
}

TEST(StoreReaderTest, IterRawSkipsDeletedDocumentsAndWholeDeletedBlocks) {
  const std::vector<std::string> docs = varied_docs();
  const StoreReader reader = open_store(write_store(docs));
  const std::vector<Checkpoint> checkpoints = checkpoints_of(reader);
  // Four blocks make sure that blocks 1 and 2, in which the deletions are placed, are neither the
  // first nor the last.
  ASSERT_GE(checkpoints.size(), 4u);

  // Covers the edges: the first and last document of the store, two neighbours at the start of
  // block 1 and the last document of that block.
  std::vector<uint32_t> deleted = {0, checkpoints[1].doc_start, checkpoints[1].doc_start + 1,
                                   checkpoints[1].doc_end - 1, static_cast<uint32_t>(docs.size() - 1)};
  // Deletes block 2 completely, so the iterator has to pass over a block without an alive document
  // and still count its ids correctly for block 3.
  for (uint32_t doc = checkpoints[2].doc_start; doc < checkpoints[2].doc_end; ++doc) deleted.push_back(doc);
  std::vector<std::string> expected;
  for (uint32_t doc = 0; doc < docs.size(); ++doc) {
    // A linear search, because deleted is not sorted: the store's last document comes before those
    // of block 2.
    if (std::find(deleted.begin(), deleted.end(), doc) == deleted.end()) expected.push_back(docs[doc]);
  }

  EXPECT_EQ(iterate(reader), docs);
  EXPECT_EQ(iterate(reader, alive_set(static_cast<uint32_t>(docs.size()), deleted)), expected);
  // An alive set with no deletions has to give the same result as no alive set.
  EXPECT_EQ(iterate(reader, alive_set(static_cast<uint32_t>(docs.size()), {})), docs);
}

TEST(StoreReaderTest, IterRawWithAnAliveSetTooSmallReportsCorruption) {
  const StoreReader reader = open_store(write_store(path_docs(5)));
  // The set knows documents 0 to 2, the store has 0 to 4. The fourth call must yield an error
  // item; ending quietly would look like a store of three documents.
  RawDocIter iter = reader.iter_raw(alive_set(3, {}));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(*iter.next());
  auto past = iter.next();
  // Two levels are checked: the optional is filled, so the iteration has not ended, and the result
  // inside it is an error.
  ASSERT_TRUE(past);
  ASSERT_FALSE(*past);
  EXPECT_EQ(past->error().kind(), ErrorKind::DataCorruption);
}

TEST(StoreReaderTest, EmptyStoreHasNoCheckpointsYieldsNothingAndFailsFetches) {
  for (const Compressor compressor : {Compressor::Lz4, Compressor::None}) {
    const StoreReader reader = open_store(write_store({}, compressor));
    EXPECT_EQ(reader.skip_index().num_layers(), 0u);
    EXPECT_TRUE(checkpoints_of(reader).empty());
    EXPECT_TRUE(iterate(reader).empty());
    EXPECT_TRUE(reader.block_data()->is_empty());
    auto bytes = reader.get_document_bytes(0);
    ASSERT_FALSE(bytes);
    // A store without checkpoints answers with IoError, unlike the InvalidArgument that the
    // ten-document store above gives for an id past its end.
    EXPECT_EQ(bytes.error().kind(), ErrorKind::IoError);
  }
}

TEST(StoreReaderTest, OneBlockStoreHasOneLayerOfOneCheckpoint) {
  // The boundary next to the empty store: the first checkpoint is what brings the first layer into
  // being.
  const StoreReader reader = open_store(write_store(path_docs(3)));
  EXPECT_EQ(reader.skip_index().num_layers(), 1u);
  EXPECT_EQ(checkpoints_of(reader).size(), 1u);
}

TEST(StoreReaderTest, TruncatedLz4BlockIsAnErrorAndIsNotCached) {
  std::vector<uint8_t> stored;
  const std::vector<std::string> docs = {doc_text(0, 300), doc_text(1, 300)};
  ASSERT_TRUE(compress_block(Compressor::Lz4, raw_block(docs), stored));
  // The block is cut before the store is assembled around it, so the checkpoint matches the
  // shortened length. Finding the block therefore succeeds and only its decompression fails.
  stored.resize(stored.size() - 3);
  const StoreReader reader = open_store(assemble_store({{stored, 2}}, Compressor::Lz4));

  // Document 1 is the last one, so the damaged end of the block is needed. The second attempt has
  // to fail in the same way, which it would not if the first had left a partial block in the
  // cache.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto bytes = reader.get_document_bytes(1);
    ASSERT_FALSE(bytes);
    ASSERT_EQ(bytes.error().kind(), ErrorKind::IoError);
    EXPECT_EQ(bytes.error().io_error().kind(), IoErrorKind::InvalidData);
  }
  RawDocIter iter = reader.iter_raw();
  // The iterator passes the failure on as its first item, and does not take it for the end of the
  // store.
  auto first = iter.next();
  ASSERT_TRUE(first);
  ASSERT_FALSE(*first);
  EXPECT_EQ(first->error().io_error().kind(), IoErrorKind::InvalidData);
  EXPECT_EQ(first->error().io_error().message(), "error when reading block in doc store");
}

TEST(StoreReaderTest, DocumentLengthsRunningPastTheBlockAreErrors) {
  // In a length byte the high bit marks the last byte of the VInt. 0x85 is thus length 5 with only
  // 2 bytes behind it, 0x05 lacks the mark and the reader runs out of input, and 0x89 announces 9
  // bytes where 1 is left, which already fails while skipping document 1 to reach 2.
  const struct {
    const char* name;
    std::vector<uint8_t> block;
    uint32_t doc;
    const char* message;
  } cases[] = {
      {"length past the end", {0x85, 'a', 'b'}, 0, "failed to fill whole buffer"},
      {"length without its end bit", {0x81, 'a', 0x05}, 1, "Reach end of buffer while reading VInt"},
      {"skipped document past the end", {0x83, 'a', 'b', 'c', 0x89, 'x'}, 2, "failed to fill whole buffer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each checkpoint claims 3 documents, whatever the block holds, so the ids asked for pass the
    // lookup and the error comes from parsing the block.
    const StoreReader reader = open_store(assemble_store({{c.block, 3}}, Compressor::None));
    auto bytes = reader.get_document_bytes(c.doc);
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error().io_error().message(), c.message);
    std::vector<std::string> items = iterate(reader);
    // The iterator yields one item for each document the checkpoint claims, even after a bad
    // length, so item c.doc lines up with the fetched document.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[c.doc].substr(0, 6), "<error");
  }
}

TEST(StoreReaderTest, DamagedFileIsRefusedOnOpening) {
  std::vector<uint8_t> good = write_store(path_docs(20));
  // Works on a fresh copy of good; from_end counts back from the end, with 1 as the last byte. The
  // footer has 24 bytes: the skip index offset at 24 to 17 from the end, the compressor id at 16,
  // then 15 more bytes. Setting byte 18, the seventh of the little-endian offset, to 0x40 adds
  // 2^54 to the offset.
  const auto with_footer_byte = [&](size_t from_end, uint8_t value) {
    std::vector<uint8_t> body = good;
    body[body.size() - from_end] = value;
    return body;
  };
  const struct {
    const char* name;
    std::vector<uint8_t> body;
    IoErrorKind kind;
    std::string message;
  } cases[] = {
      {"shorter than the footer", std::vector<uint8_t>(23, 0), IoErrorKind::UnexpectedEof,
       "File corrupted. The file is smaller than Footer::SIZE_IN_BYTES (len=23)."},
      {"unknown compressor", with_footer_byte(16, 9), IoErrorKind::InvalidData, "unknown compressor id 9"},
      {"skip index offset past the end", with_footer_byte(18, 0x40), IoErrorKind::InvalidData, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reader = StoreReader::open(FileSlice::from_vec(c.body));
    ASSERT_FALSE(reader);
    EXPECT_EQ(reader.error().kind(), c.kind);
    // The text is compared only where the case gives one; the kind is compared for each.
    if (!c.message.empty()) {
      EXPECT_EQ(reader.error().message(), c.message);
    }
  }
}

TEST(StoreReaderTest, BlockRangeBeyondTheBlocksPartIsAnError) {
  // A checkpoint claiming 100 bytes in front of a 3-byte blocks part.
  SkipIndexBuilder builder;
  // The fields are first document, end document, first byte and end byte, so this is document 0 in
  // bytes 0 to 100.
  builder.insert({0, 1, 0, 100});
  std::vector<uint8_t> body = raw_block({"ab"});
  const std::vector<uint8_t> skip_index = std::move(builder).serialize();
  body.insert(body.end(), skip_index.begin(), skip_index.end());
  // The footer's offset of 3 ends the blocks part right after the length byte and "ab". The store
  // still opens, because the range is checked when the block is read.
  DocStoreFooter{3, Compressor::None}.serialize(body);
  const StoreReader reader = open_store(body);
  auto bytes = reader.get_document_bytes(0);
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error().io_error().kind(), IoErrorKind::InvalidData);
}

TEST(StoreReaderTest, BlocksOfCompressorsWithoutCodecFailToRead) {
  const struct {
    Compressor compressor;
    const char* message;
  } cases[] = {{Compressor::Brotli, "brotli-compression feature flag not activated"},
               {Compressor::Snappy, "snappy-compression feature flag not activated"}};
  for (const auto& c : cases) {
    // Opening succeeds, as the footer names a known compressor; the missing codec only matters
    // once a block has to be decompressed.
    const StoreReader reader = open_store(assemble_store({{raw_block({"a"}), 1}}, c.compressor));
    auto bytes = reader.get_document_bytes(0);
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error().io_error().message(), c.message);
  }
}

TEST(StoreReaderTest, ConcurrentReadersSeeEveryDocument) {
  const std::vector<std::string> docs = varied_docs();
  const StoreReader reader = open_store(write_store(docs));
  constexpr int kThreads = 4;
  // Holds the threads back until all four are running, so that their first reads meet in an empty
  // cache.
  std::latch start(kThreads);
  // Each thread increments only its own element, so the counters need no lock. They are read after
  // the joins.
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int round = 0; round < 3; ++round) {
        for (uint32_t i = 0; i < docs.size(); ++i) {
          // 7 and 400 share no factor, so a round visits each document once. The offset of 13 per
          // thread sends them to different documents: thread 0 starts 0, 7, 14 and thread 1 starts
          // 13, 20, 27.
          const uint32_t doc = static_cast<uint32_t>((i * 7 + static_cast<uint32_t>(t) * 13) % docs.size());
          if (text(reader.get_document_bytes(doc)) != docs[doc]) ++mismatches[t];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(kThreads, 0));
}

TEST(StoreReaderTest, StoreWrittenAndReadThroughAManagedDirectory) {
  // Declared first and so destroyed last, after the directory and the readers that use files in
  // it.
  quelto::testing::TempDir temp;
  auto directory = ManagedDirectory::wrap(std::make_unique<MmapDirectory>(*MmapDirectory::open(temp.path())));
  ASSERT_TRUE(directory);
  const std::vector<std::string> docs = path_docs(3000);
  {
    auto file = directory->open_write("segment.store");
    ASSERT_TRUE(file);
    auto writer = StoreWriter::create(std::make_unique<BufferedFileWriter>(std::move(*file)), Compressor::Lz4);
    ASSERT_TRUE(writer);
    for (const std::string& doc : docs) ASSERT_TRUE(writer->store_bytes(testing::bytes_of(doc)));
    // Closing finishes the file. It has to come before the checksum is validated and the file is
    // opened for reading.
    ASSERT_TRUE(std::move(*writer).close());
  }
  EXPECT_TRUE(*directory->validate_checksum("segment.store"));
  auto body = directory->open_read("segment.store");
  ASSERT_TRUE(body);
  // The reader finds its footer by counting back from the end of the body, so open_read must
  // return the store's bytes without anything the directory itself keeps behind them.
  auto reader = StoreReader::open(*body);
  ASSERT_TRUE(reader);
  EXPECT_EQ(iterate(*reader), docs);
  EXPECT_EQ(text(reader->get_document_bytes(2999)), docs[2999]);
}

}  // namespace
}  // namespace korvane
