// Building document stores in memory for tests: from a list of documents
// through the real writer, or assembled by hand from blocks that may be
// damaged, with checkpoints that may lie.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "index_engine/common/vint.h"
#include "index_engine/store/doc_store_footer.h"
#include "index_engine/store/store_reader.h"
#include "index_engine/store/store_writer.h"
#include "index_engine/tests/directory/test_writers.h"

namespace korvane::testing {

inline std::span<const uint8_t> bytes_of(const std::string& text) { return as_bytes(text); }

// Document i of a test corpus: `len` bytes that differ between documents.
inline std::string doc_text(size_t i, size_t len) {
  std::string text = "doc " + std::to_string(i) + " ";
  while (text.size() < len) text += static_cast<char>('a' + (i + text.size()) % 26);
  text.resize(len);
  return text;
}

// Paths that look like a file index's, about 60 bytes each.
inline std::vector<std::string> path_docs(size_t count) {
  std::vector<std::string> docs;
  for (size_t i = 0; i < count; ++i) {
    docs.push_back("/home/user/projects/p" + std::to_string(i % 37) + "/src/module_" + std::to_string(i) + "/file.txt");
  }
  return docs;
}

// The store body (without the common file footer) holding `docs`.
inline std::vector<uint8_t> write_store(const std::vector<std::string>& docs, Compressor compressor = Compressor::Lz4) {
  auto log = std::make_shared<WriterLog>();
  auto writer = StoreWriter::create(std::make_unique<MemoryWriter>(log), compressor);
  EXPECT_TRUE(writer);
  for (const std::string& doc : docs) EXPECT_TRUE(writer->store_bytes(bytes_of(doc)));
  EXPECT_TRUE(std::move(*writer).close());
  return log->bytes;
}

inline StoreReader open_store(std::vector<uint8_t> body) {
  auto reader = StoreReader::open(FileSlice::from_vec(std::move(body)));
  if (!reader) ADD_FAILURE() << reader.error().display();
  return std::move(*reader);
}

inline std::vector<Checkpoint> checkpoints_of(const StoreReader& reader) {
  std::vector<Checkpoint> all;
  LayerCursor cursor = reader.block_checkpoints();
  while (auto checkpoint = cursor.next()) all.push_back(*checkpoint);
  return all;
}

// A store body made of `blocks` as they are (already encoded), one
// checkpoint per block with the given document count, and the footer.
struct RawBlock {
  std::vector<uint8_t> stored;
  uint32_t num_docs = 1;
};

inline std::vector<uint8_t> assemble_store(const std::vector<RawBlock>& blocks, Compressor compressor) {
  std::vector<uint8_t> body;
  SkipIndexBuilder builder;
  uint32_t doc = 0;
  for (const RawBlock& block : blocks) {
    const uint64_t start = body.size();
    body.insert(body.end(), block.stored.begin(), block.stored.end());
    builder.insert({doc, doc + block.num_docs, start, body.size()});
    doc += block.num_docs;
  }
  const uint64_t offset = body.size();
  const std::vector<uint8_t> skip_index = std::move(builder).serialize();
  body.insert(body.end(), skip_index.begin(), skip_index.end());
  DocStoreFooter{offset, compressor}.serialize(body);
  return body;
}

// The raw (uncompressed) block holding `docs`.
inline std::vector<uint8_t> raw_block(const std::vector<std::string>& docs) {
  std::vector<uint8_t> block;
  for (const std::string& doc : docs) serialize_string_binary(doc, block);
  return block;
}

}  // namespace korvane::testing
