/*
 * Checks how stored documents are carried into a merged segment: by copying whole compressed
 * stores, or by reading documents and storing them again. Inputs are built with a known number of
 * store blocks, merged into a new store and reopened. Block counts, titles and raw block bytes
 * then show which way was taken. Further tests cover an order that interleaves segments and a
 * mapping that names a document the store doesn't have.
 */
#include "index_engine/indexer/merger_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "index_engine/directory/buffered_file_writer.h"
#include "index_engine/indexer/merger.h"
#include "index_engine/store/store_reader.h"
#include "index_engine/tests/indexer/merger_test_support.h"
#include "index_engine/tests/support/ram_directory.h"

namespace korvane {
namespace {

using testing::MergeDoc;

// A document big enough to fill a store block on its own.
MergeDoc big(std::string title) {
  std::string note(17000, 'n');
  // Every seventh byte gets a letter that moves on through the alphabet: 'a' at 0, 'b' at 7, 'z'
  // at 175 and 'a' again at 182.
  for (size_t i = 0; i < note.size(); i += 7) note[i] = static_cast<char>('a' + (i / 7) % 26);
  return {std::move(title), 1, std::move(note)};
}

// `blocks` - 1 big documents and a small one: `blocks` store blocks, the
// last one only partly filled.
std::vector<MergeDoc> store_of_blocks(const std::string& name, size_t blocks) {
  std::vector<MergeDoc> docs;
  // The comparison adds 1 to i instead of subtracting 1 from `blocks`, which would wrap around for
  // 0. With 6 blocks this gives 5 big documents, so the number of documents equals the number of
  // blocks.
  for (size_t i = 0; i + 1 < blocks; ++i) docs.push_back(big(name + "-" + std::to_string(i)));
  docs.push_back({name + "-small", 1, "s"});
  return docs;
}

size_t block_count(const StoreReader& store) {
  LayerCursor cursor = store.block_checkpoints();
  // The cursor starts before the first checkpoint, so each successful next() stands for one block.
  size_t count = 0;
  while (cursor.next()) ++count;
  return count;
}

std::vector<std::string> titles(const StoreReader& store, uint32_t num_docs) {
  std::vector<std::string> out;
  for (uint32_t doc = 0; doc < num_docs; ++doc) {
    auto document = store.get(doc);
    EXPECT_TRUE(document.has_value());
    // A document that can't be read is left out, which makes the list shorter than the expected
    // one instead of dereferencing an error.
    if (document) out.push_back(*document->get_first(Field(0))->as_text());
  }
  return out;
}

StoreReader open_store(const Segment& segment) {
  auto file = segment.open_read(SegmentComponent::Store);
  EXPECT_TRUE(file.has_value());
  auto store = StoreReader::open(*file);
  EXPECT_TRUE(store.has_value());
  return std::move(*store);
}

std::vector<uint8_t> blocks_of(const StoreReader& store) {
  auto data = store.block_data();
  EXPECT_TRUE(data.has_value());
  const auto bytes = data->as_slice();
  // Copies the bytes so that the result outlives the local `data`.
  return {bytes.begin(), bytes.end()};
}

// Merges `segments` with the settings of `index` into a new segment of it,
// its store compressed with `compressor`, and returns the new store.
Result<StoreReader> merge_stores(const Index& index, const std::vector<Segment>& segments, Compressor compressor) {
  // Errors of the merge itself go back to the caller, while failures in setting up the new store
  // are reported here as test failures.
  auto merger = IndexMerger::open(index.schema(), index.settings(), segments);
  if (!merger) return std::unexpected(merger.error());
  auto mapping = merger->doc_id_mapping();
  if (!mapping) return std::unexpected(mapping.error());
  const Segment merged = index.new_segment();
  auto file = merged.open_write(SegmentComponent::Store);
  EXPECT_TRUE(file.has_value());
  auto store = StoreWriter::create(std::make_unique<BufferedFileWriter>(std::move(*file)), compressor);
  EXPECT_TRUE(store.has_value());
  // The compressor passed here must be the one the writer was created with, since it decides
  // whether an input's compressed blocks can be taken over unchanged.
  if (auto written = merge_stored_documents(merger->readers(), compressor, *store, *mapping); !written) {
    return std::unexpected(written.error());
  }
  // The store has to be closed before it is opened again for reading.
  EXPECT_TRUE(std::move(*store).close().has_value());
  return open_store(merged);
}

TEST(MergeStoreTest, WholeStoresAreStackedOnlyWithSixBlocksNoDeletesAndTheSameCompressor) {
  struct Input {
    size_t blocks;
    std::vector<uint32_t> deleted;
    Compressor compressor;
  };
  struct Case {
    std::string name;
    std::vector<Input> inputs;
    // A stacked store keeps its partial last block; a re-stored one lets the
    // next segment's first document fill it.
    size_t new_blocks;
    std::vector<bool> old_blocks_reappear;
  };
  // In "5 + 5" the first input gives 4 full blocks, its small document shares a block with the
  // next input's first big one, then come 3 big blocks and a small one: 4 + 1 + 3 + 1 = 9. In "6 +
  // 5" the second input starts on a fresh block behind the stacked one, so its 5 blocks come out
  // the same although it is stored again.
  const std::vector<Case> cases = {
      {"6 + 6", {{6, {}, Compressor::Lz4}, {6, {}, Compressor::Lz4}}, 12, {true, true}},
      {"6 + 5", {{6, {}, Compressor::Lz4}, {5, {}, Compressor::Lz4}}, 11, {true, true}},
      {"5 + 5", {{5, {}, Compressor::Lz4}, {5, {}, Compressor::Lz4}}, 9, {false, false}},
      {"7 with a delete + 6", {{7, {0}, Compressor::Lz4}, {6, {}, Compressor::Lz4}}, 12, {false, true}},
      {"6 of another compressor + 6", {{6, {}, Compressor::None}, {6, {}, Compressor::Lz4}}, 12, {false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each input gets an index of its own because the compressor is an index setting.
    std::vector<testing::RamIndex> indexes;
    std::vector<Segment> segments;
    std::vector<std::string> expected_titles;
    for (size_t s = 0; s < c.inputs.size(); ++s) {
      IndexSettings settings;
      settings.docstore_compression = c.inputs[s].compressor;
      indexes.push_back(testing::create_ram_index(testing::merge_schema(), settings));
      const auto docs = store_of_blocks("s" + std::to_string(s), c.inputs[s].blocks);
      segments.push_back(testing::write_merge_segment(indexes.back().index, docs, c.inputs[s].deleted));
      for (uint32_t d = 0; d < docs.size(); ++d) {
        if (std::find(c.inputs[s].deleted.begin(), c.inputs[s].deleted.end(), d) == c.inputs[s].deleted.end()) {
          expected_titles.push_back(docs[d].title);
        }
      }
    }
    // The last input's index supplies the schema and settings and receives the new segment.
    // Without a sort field the documents stay in input order, as expected_titles was filled.
    auto merged = merge_stores(indexes.back().index, segments, Compressor::Lz4);
    ASSERT_TRUE(merged.has_value()) << merged.error().debug();
    EXPECT_EQ(block_count(*merged), c.new_blocks);
    EXPECT_EQ(titles(*merged, static_cast<uint32_t>(expected_titles.size())), expected_titles);

    // A stacked store's compressed blocks reappear byte for byte. (A
    // re-stored store of whole blocks may do so too; the block count above
    // tells the two apart.)
    const std::vector<uint8_t> merged_blocks = blocks_of(*merged);
    for (size_t s = 0; s < segments.size(); ++s) {
      const std::vector<uint8_t> old_blocks = blocks_of(open_store(segments[s]));
      // The old blocks must appear as one unbroken run of bytes. Deleting a document or changing
      // the compressor breaks that run.
      const bool copied = std::search(merged_blocks.begin(), merged_blocks.end(), old_blocks.begin(),
                                      old_blocks.end()) != merged_blocks.end();
      EXPECT_EQ(copied, c.old_blocks_reappear[s]) << s;
    }
  }
}

TEST(MergeStoreTest, AnInterleavedOrderReStoresInTheNewOrder) {
  IndexSettings settings;
  settings.sort_by_field = IndexSortByField{"size", Order::Asc};
  const testing::RamIndex ram = testing::create_ram_index(testing::merge_schema(), settings);
  const std::vector<Segment> segments = {
      testing::write_merge_segment(ram.index, {{"two", 2, ""}, {"five", 5, ""}, {"five too", 5, ""}}),
      testing::write_merge_segment(ram.index, {{"three", 3, ""}, {"five also", 5, ""}, {"nine", 9, ""}}),
  };
  auto merged = merge_stores(ram.index, segments, Compressor::Lz4);
  ASSERT_TRUE(merged.has_value()) << merged.error().debug();
  // Among equal sizes, segment 1's "five also" comes before segment 0's "five" and "five too", and
  // documents of one segment keep their order.
  EXPECT_EQ(titles(*merged, 6),
            (std::vector<std::string>{"two", "three", "five also", "five", "five too", "nine"}));
}

TEST(MergeStoreTest, AStoreShorterThanTheMappingIsDataCorruption) {
  const testing::RamIndex ram = testing::create_ram_index(testing::merge_schema());
  const std::vector<Segment> segments = {testing::write_merge_segment(ram.index, {{"a", 1, ""}, {"b", 2, ""}})};
  auto merger = IndexMerger::open(ram.index.schema(), ram.index.settings(), segments);
  ASSERT_TRUE(merger.has_value());
  // Each pair is an old document id and a segment ordinal. The segment holds documents 0 and 1
  // only, so {2, 0} asks for one past its end.
  const MergeDocIdMapping mapping{{{0, 0}, {1, 0}, {2, 0}}, false};
  auto file = ram.index.new_segment().open_write(SegmentComponent::Store);
  ASSERT_TRUE(file.has_value());
  auto store = StoreWriter::create(std::make_unique<BufferedFileWriter>(std::move(*file)), Compressor::Lz4);
  ASSERT_TRUE(store.has_value());
  auto written = merge_stored_documents(merger->readers(), Compressor::Lz4, *store, mapping);
  ASSERT_FALSE(written.has_value());
  // Fatal on a mismatch, because the next check reads the details that belong to this kind of
  // error.
  ASSERT_EQ(written.error().kind(), ErrorKind::DataCorruption);
  EXPECT_EQ(written.error().data_corruption(),
            DataCorruption::comment_only("unexpected missing document in docstore on merge, doc id 2"));
}

}  // namespace
}  // namespace korvane
