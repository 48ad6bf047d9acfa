// Typed documents through the store: what the file index writes and reads.
#include <gtest/gtest.h>

#include "index_engine/schema/document.h"
#include "index_engine/tests/store/store_fixtures.h"

namespace korvane {
namespace {

using testing::MemoryWriter;
using testing::open_store;
using testing::WriterLog;

// Depends only on i, so a test can rebuild the expected document instead of keeping it. Field 0
// appears twice with another field in between, which makes the comparison cover repeated fields.
// The last raw byte wraps at 256: document 777 gets 9.
Document file_document(uint64_t i) {
  Document document;
  document.add(Field(0), Value::str("/home/user/f" + std::to_string(i) + ".txt"));
  document.add(Field(1), Value::u64(i * 1000));
  document.add(Field(0), Value::str("second path " + std::to_string(i)));
  document.add(Field(2), Value::f64(static_cast<double>(i) / 3));
  const uint8_t raw[] = {0, 255, static_cast<uint8_t>(i)};
  document.add(Field(3), Value::from_bytes(raw));
  return document;
}

TEST(StoreDocumentsTest, DocumentsComeBackAsStored) {
  auto log = std::make_shared<WriterLog>();
  auto writer = StoreWriter::create(std::make_unique<MemoryWriter>(log), Compressor::Lz4);
  ASSERT_TRUE(writer);
  constexpr uint32_t kDocs = 2000;  // several blocks
  for (uint32_t i = 0; i < kDocs; ++i) ASSERT_TRUE(writer->store(file_document(i)));
  // An empty document still takes an id, here 2000, so 2001 is the first id that fails.
  ASSERT_TRUE(writer->store(Document()));
  // The shared log outlives the writer, and its bytes are read only after close has completed the
  // store.
  ASSERT_TRUE(std::move(*writer).close());

  const StoreReader reader = open_store(log->bytes);
  // With a single block, the lookups below would never have to choose between blocks.
  ASSERT_GT(testing::checkpoints_of(reader).size(), 1u);
  for (const uint32_t doc : {0u, 1u, 777u, kDocs - 1}) {
    auto document = reader.get(doc);
    ASSERT_TRUE(document) << document.error().display();
    EXPECT_EQ(*document, file_document(doc));
  }
  EXPECT_EQ(*reader.get(kDocs), Document());
  EXPECT_EQ(reader.get(kDocs + 1).error().text(), "Failed to lookup Doc #2001.");
}

TEST(StoreDocumentsTest, UnserialisableDocumentIsRefusedAndNotCounted) {
  auto log = std::make_shared<WriterLog>();
  auto writer = StoreWriter::create(std::make_unique<MemoryWriter>(log), Compressor::Lz4);
  ASSERT_TRUE(writer);
  Document bad;
  bad.add(Field(0), Value::str(std::string("\xff\xfe")));
  EXPECT_FALSE(writer->store(bad));
  // A refused document must not use up an id, or the documents stored after it would be found
  // under the wrong numbers.
  EXPECT_EQ(writer->num_docs(), 0u);
}

TEST(StoreDocumentsTest, BytesThatAreNotADocumentFailAsIoError) {
  // A document claiming two field values but holding none.
  const StoreReader reader =
      open_store(testing::assemble_store({{testing::raw_block({std::string("\x82", 1)}), 1}}, Compressor::None));
  // The store itself is well formed, one block with a single one-byte document, so opening
  // succeeds and the error appears only when that byte is parsed.
  auto document = reader.get(0);
  ASSERT_FALSE(document);
  EXPECT_EQ(document.error().kind(), ErrorKind::IoError);
}

}  // namespace
}  // namespace korvane
