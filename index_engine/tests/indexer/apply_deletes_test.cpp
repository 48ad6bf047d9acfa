/*
 * Checks how queued deletes become a segment's alive set, its delete file and its new meta. A test
 * writes a small segment, takes a cursor from the queue, pushes deletes and runs
 * compute_deleted_bitset or advance_deletes up to a target opstamp. It then looks at the entry,
 * the cursor and the files on disk. The cursor is taken before the push, so it meets exactly the
 * deletes the test adds.
 */
#include "index_engine/indexer/apply_deletes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "index_engine/tests/core/segment_fixture.h"

namespace korvane {
namespace {

using testing::FixtureDoc;
using testing::IndexFixture;

class ApplyDeletesTest : public ::testing::Test {
 protected:
  // Ten documents; 1 and 4 are tagged "gone", the others "kept".
  SegmentMeta ten_docs(const testing::SegmentOptions& options = {}) {
    std::vector<FixtureDoc> docs;
    for (int i = 0; i < 10; ++i) docs.push_back({"doc", (i == 1 || i == 4) ? "gone" : "kept", "note"});
    return fixture_.write_segment(docs, options);
  }
  DeleteOperation delete_tag(Opstamp opstamp, std::string_view tag) const {
    return DeleteOperation{opstamp, Term::from_field_text(fixture_.tag(), tag)};
  }
  // The file name joins the segment's uuid, the opstamp and "del" with dots, so opstamp 7 looks
  // for a name ending in ".7.del".
  bool delete_file_exists(const SegmentMeta& meta, Opstamp opstamp) const {
    return std::filesystem::exists(fixture_.dir() / (meta.id().uuid_string() + "." + std::to_string(opstamp) + ".del"));
  }
  // Counts over the whole directory, so a file written under an unexpected opstamp shows up as
  // well.
  size_t delete_files() const {
    size_t count = 0;
    for (const auto& file : std::filesystem::directory_iterator(fixture_.dir().path())) {
      if (file.path().extension() == ".del") ++count;
    }
    return count;
  }

  // GoogleTest creates a new fixture object for each test, so neither segments nor queued deletes
  // carry over.
  IndexFixture fixture_;
  DeleteQueue queue_;
};

TEST_F(ApplyDeletesTest, FreshSegmentDeletesOnlyDocumentsOlderThanTheDelete) {
  const SegmentMeta meta = fixture_.write_segment({{"a", "same", ""}, {"b", "same", ""}});
  const SegmentReader reader = SegmentReader::open(Segment(fixture_.index(), meta)).value();
  DeleteCursor cursor = queue_.cursor();
  queue_.push(delete_tag(4, "same"));
  queue_.push(delete_tag(6, "same"));
  // Indexed by document: document 0 was added at 3, document 1 at 5.
  const std::vector<Opstamp> doc_opstamps = {3, 5};
  // Both documents start alive; the call removes bits from this set in place and returns whether
  // it removed one.
  BitSet alive = BitSet::new_all_set(2);
  // Up to 5: only the delete stamped 4 applies, and only to the document
  // stamped 3.
  ASSERT_EQ(compute_deleted_bitset(alive, reader, cursor, std::span<const Opstamp>(doc_opstamps), 5), true);
  EXPECT_FALSE(alive.contains(0));
  EXPECT_TRUE(alive.contains(1));
  // The delete stamped 6 lies beyond the limit, so the cursor has to stay on it for a later call
  // with a higher target.
  ASSERT_NE(cursor.get(), nullptr);
  EXPECT_EQ(cursor.get()->opstamp, 6U);
}

TEST_F(ApplyDeletesTest, SegmentLosingDocumentsGetsADeleteFileAndMeta) {
  const SegmentMeta meta = ten_docs();
  SegmentEntry entry(meta, queue_.cursor());
  queue_.push(delete_tag(5, "gone"));
  ASSERT_TRUE(advance_deletes(Segment(fixture_.index(), meta), entry, 7).has_value());

  ASSERT_TRUE(entry.meta.deletes().has_value());
  // Two documents deleted, stamped with the target 7 and not with the delete's own 5. The file
  // name carries the same 7.
  EXPECT_EQ(*entry.meta.deletes(), (DeleteMeta{2, 7}));
  EXPECT_EQ(entry.meta.id(), meta.id());
  ASSERT_TRUE(delete_file_exists(meta, 7));
  // The file opens as the segment's alive set.
  const SegmentReader reader = SegmentReader::open(Segment(fixture_.index(), entry.meta)).value();
  EXPECT_EQ(reader.num_deleted_docs(), 2U);
  ASSERT_TRUE(reader.alive_bitset().has_value());
  EXPECT_TRUE(reader.alive_bitset()->is_deleted(1));
  EXPECT_TRUE(reader.alive_bitset()->is_deleted(4));
  EXPECT_TRUE(reader.alive_bitset()->is_alive(0));
  EXPECT_EQ(entry.delete_cursor.get(), nullptr);

  // The same opstamp again, and a later one without new deletes, write
  // nothing.
  const SegmentMeta after_first = entry.meta;
  ASSERT_TRUE(advance_deletes(Segment(fixture_.index(), entry.meta), entry, 7).has_value());
  // The target rises to 9, but the cursor has no delete left to apply, so the meta stays at 7 and
  // no second file appears.
  ASSERT_TRUE(advance_deletes(Segment(fixture_.index(), entry.meta), entry, 9).has_value());
  EXPECT_TRUE(entry.meta.same_object(after_first));
  EXPECT_EQ(delete_files(), 1U);
}

TEST_F(ApplyDeletesTest, DeletesThatRemoveNothingNewWriteNoFile) {
  struct Case {
    const char* name;
    Field field;
    const char* text;
  };
  // Each row finds nothing to remove for its own reason: no posting for the term, text stored in a
  // field without an index, or matches that are dead already.
  const std::vector<Case> cases = {
      {"term in no document", fixture_.tag(), "absent"},
      {"field not indexed", fixture_.note(), "note"},
      {"only documents already deleted", fixture_.tag(), "gone"},
  };
  for (const Case& c : cases) {
    // Documents 1 and 4 are deleted from the start, so the term "gone" matches only those.
    const SegmentMeta meta = ten_docs({.deleted = {1, 4}, .delete_opstamp = 3});
    // The queue is shared by the rows. The previous row's delete has already been read by its
    // cursor, so a cursor made now starts behind it.
    SegmentEntry entry(meta, queue_.cursor());
    // Stamped 5, after the existing deletes at 3 and within the target 8, so the opstamps are no
    // reason to leave it out.
    queue_.push(DeleteOperation{5, Term::from_field_text(c.field, c.text)});
    ASSERT_TRUE(advance_deletes(Segment(fixture_.index(), meta), entry, 8).has_value()) << c.name;
    EXPECT_TRUE(entry.meta.same_object(meta)) << c.name;
    EXPECT_FALSE(delete_file_exists(meta, 8)) << c.name;
    // The cursor passed the delete.
    EXPECT_EQ(entry.delete_cursor.get(), nullptr) << c.name;
  }
}

TEST_F(ApplyDeletesTest, InMemoryAliveSetAndEarlierDeleteFileAreCombined) {
  const SegmentMeta meta = ten_docs({.deleted = {9}, .delete_opstamp = 3});
  BitSet fresh = BitSet::new_all_set(10);
  fresh.remove(0);
  SegmentEntry entry(meta, queue_.cursor(), fresh);
  queue_.push(delete_tag(5, "gone"));
  ASSERT_TRUE(advance_deletes(Segment(fixture_.index(), meta), entry, 6).has_value());
  // Four deleted documents from three sources: 9 from the earlier file, 0 from the in-memory set,
  // 1 and 4 from the new delete.
  EXPECT_EQ(*entry.meta.deletes(), (DeleteMeta{4, 6}));
  // The in-memory set is left as it was.
  EXPECT_EQ(entry.alive_bitset->len(), 9U);
  const SegmentReader reader = SegmentReader::open(Segment(fixture_.index(), entry.meta)).value();
  for (uint32_t doc : {0U, 1U, 4U, 9U}) EXPECT_TRUE(reader.alive_bitset()->is_deleted(doc)) << doc;
}

TEST_F(ApplyDeletesTest, DeleteFileContentIsMaxValueThenWords) {
  BitSet alive = BitSet::new_all_set(100);
  alive.remove(3);
  const SegmentMeta meta = fixture_.write_segment({{"a", "b", ""}});
  // The one-document segment only lends its id to the file name, and the 1 passed here becomes the
  // opstamp in it. The set of 100 has nothing to do with the segment's size.
  auto writer = Segment(fixture_.index(), meta.with_delete_meta(0, 1)).open_write(SegmentComponent::Delete).value();
  ASSERT_TRUE(write_alive_bitset(alive, writer).has_value());
  // The writer must be finished before the file is read back below.
  ASSERT_TRUE(writer.finish().has_value());
  std::ifstream file(fixture_.dir() / (meta.id().uuid_string() + ".1.del"), std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_GE(bytes.size(), 20U);
  // 4 bytes of max value plus two 8-byte words make 20. Clearing bit 3 turns the first byte of the
  // first word from 0xFF into 0xF7. The second word holds 100 - 64 = 36 bits: four full bytes and
  // 0x0F. Bytes after these are not compared.
  const std::vector<uint8_t> head(bytes.begin(), bytes.begin() + 20);
  EXPECT_EQ(head, (std::vector<uint8_t>{100, 0, 0, 0,                                  // max value
                                        0xF7, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // 0..63 but 3
                                        0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0, 0, 0}));         // 64..99
}

}  // namespace
}  // namespace korvane
