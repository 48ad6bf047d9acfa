/*
 * Tests the order in which a segment's files are created and finished, and how far each sequence
 * gets when one file fails. An in-memory directory records the names created and finished and can
 * be told to fail on one of them, so each test compares those records with a list of file
 * suffixes. The two orders differ: the store is opened first but closed last. Closing consumes the
 * serializer, so anything to be swapped or taken out of it must be handled before.
 */
#include "index_engine/indexer/segment_serializer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "index_engine/indexer/postings_files.h"
#include "index_engine/tests/support/ram_directory.h"

namespace korvane {
namespace {

using testing::FaultOn;
using testing::RamIndex;

Schema one_text_field_schema() {
  SchemaBuilder builder;
  builder.add_text_field("title", TextOptions{TextFieldIndexing{IndexRecordOption::Position, true, "default"}, true});
  return std::move(builder).build();
}

// Having a sort field is what makes a serializer outside a merge start with a temporary store.
IndexSettings sorted_settings() {
  IndexSettings settings;
  settings.sort_by_field = IndexSortByField{"title", Order::Asc};
  return settings;
}

// The suffixes of segment files ("store.temp", "fast", ...), in order;
// files that belong to no segment (the meta files) are left out.
std::vector<std::string> suffixes(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  for (const std::string& path : paths) {
    if (path.starts_with(".") || path == "meta.json") continue;
    // Cutting at the first dot drops the segment id and keeps the rest, so a name ending in
    // ".store.temp" gives "store.temp" and not just "temp". Without a dot, npos + 1 wraps to 0 and
    // the whole name is kept.
    out.push_back(path.substr(path.find('.') + 1));
  }
  return out;
}

TEST(SegmentSerializerTest, OpensTheFilesInOrderWithTheStoreChosenBySortAndMerge) {
  struct Case {
    bool sorted;
    bool in_merge;
    std::vector<std::string> created;
  };
  // Of the four combinations only a sorted index outside a merge writes its store to the temporary
  // file; a merge writes the final store directly even when the index is sorted. The other five
  // files do not depend on either flag.
  const std::vector<Case> cases = {
      {false, false, {"store", "fast", "fieldnorm", "term", "idx", "pos"}},
      {true, false, {"store.temp", "fast", "fieldnorm", "term", "idx", "pos"}},
      {false, true, {"store", "fast", "fieldnorm", "term", "idx", "pos"}},
      {true, true, {"store", "fast", "fieldnorm", "term", "idx", "pos"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "sorted " << c.sorted << ", in merge " << c.in_merge);
    RamIndex ram = testing::create_ram_index(one_text_field_schema(), c.sorted ? sorted_settings() : IndexSettings{});
    auto serializer = SegmentSerializer::for_segment(ram.index.new_segment(), c.in_merge);
    ASSERT_TRUE(serializer.has_value());
    EXPECT_EQ(suffixes(ram.directory.created()), c.created);
    ASSERT_TRUE(std::move(*serializer).close().has_value());
  }
}

TEST(SegmentSerializerTest, AFileThatCannotBeCreatedStopsTheOpeningThere) {
  struct Case {
    std::string failing;
    std::vector<std::string> created;
  };
  // Each row lists the files that come before the failing one in the opening order, so with
  // ".term" failing three files exist and neither "idx" nor "pos" was tried.
  const std::vector<Case> cases = {
      {".store", {}},
      {".fast", {"store"}},
      {".fieldnorm", {"store", "fast"}},
      {".term", {"store", "fast", "fieldnorm"}},
      {".idx", {"store", "fast", "fieldnorm", "term"}},
      {".pos", {"store", "fast", "fieldnorm", "term", "idx"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    RamIndex ram = testing::create_ram_index(one_text_field_schema());
    ram.directory.inject_fault(FaultOn::Open, c.failing);
    auto serializer = SegmentSerializer::for_segment(ram.index.new_segment(), false);
    ASSERT_FALSE(serializer.has_value());
    EXPECT_EQ(serializer.error().kind(), ErrorKind::OpenWriteError);
    EXPECT_EQ(suffixes(ram.directory.created()), c.created);
    // The files already opened are abandoned, not finished, when a later one fails.
    EXPECT_TRUE(ram.directory.finished().empty());
  }
}

TEST(SegmentSerializerTest, AnExistingPostingsFileIsRefusedAfterTheTermsFileWasCreated) {
  RamIndex ram = testing::create_ram_index(one_text_field_schema());
  const Segment segment = ram.index.new_segment();
  // The postings file is put there beforehand, which is why "idx" precedes "term" in the list
  // below: the opener then creates the terms file and stops at the postings.
  ASSERT_TRUE(segment.open_write(SegmentComponent::Postings).has_value());
  auto opened = open_inverted_index_serializer(segment);
  ASSERT_FALSE(opened.has_value());
  ASSERT_EQ(opened.error().kind(), ErrorKind::OpenWriteError);
  // The kind covers other ways a file can fail to open, so the alternative held inside is checked
  // as well.
  EXPECT_TRUE(std::holds_alternative<OpenWriteError::FileAlreadyExists>(opened.error().open_write_error().value));
  EXPECT_EQ(suffixes(ram.directory.created()), (std::vector<std::string>{"idx", "term"}));
}

TEST(SegmentSerializerTest, ClosesInOrderAndTheFirstFailureLeavesTheRestUnfinished) {
  struct Case {
    std::string failing;  // empty: nothing fails
    bool fieldnorms_taken_out;
    std::vector<std::string> finished;
  };
  // A failing file is itself missing from the finished list, as is everything after it: with
  // ".idx" failing, the list ends at "term". With the fieldnorms taken out, closing starts at
  // "fast".
  const std::vector<Case> cases = {
      {"", false, {"fieldnorm", "fast", "term", "idx", "pos", "store"}},
      {"", true, {"fast", "term", "idx", "pos", "store"}},
      {".fieldnorm", false, {}},
      {".fast", false, {"fieldnorm"}},
      {".term", false, {"fieldnorm", "fast"}},
      {".idx", false, {"fieldnorm", "fast", "term"}},
      {".pos", false, {"fieldnorm", "fast", "term", "idx"}},
      {".store", false, {"fieldnorm", "fast", "term", "idx", "pos"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    RamIndex ram = testing::create_ram_index(one_text_field_schema());
    auto serializer = SegmentSerializer::for_segment(ram.index.new_segment(), false);
    ASSERT_TRUE(serializer.has_value());
    if (c.fieldnorms_taken_out) {
      ASSERT_TRUE(serializer->extract_fieldnorms_serializer().has_value());
      // The fieldnorms serializer can be taken only once; a second attempt comes back empty.
      EXPECT_FALSE(serializer->extract_fieldnorms_serializer().has_value());
    }
    // The fault is set after the files were opened and strikes on finishing, so the opening above
    // succeeds in every row.
    if (!c.failing.empty()) ram.directory.inject_fault(FaultOn::Finish, c.failing);
    const Result<void> closed = std::move(*serializer).close();
    EXPECT_EQ(closed.has_value(), c.failing.empty());
    if (!closed) {
      EXPECT_EQ(closed.error().kind(), ErrorKind::IoError);
    }
    EXPECT_EQ(suffixes(ram.directory.finished()), c.finished);
  }
}

TEST(SegmentSerializerTest, AStoreWriterPutInPlaceIsTheOneClosed) {
  RamIndex ram = testing::create_ram_index(one_text_field_schema(), sorted_settings());
  auto serializer = SegmentSerializer::for_segment(ram.index.new_segment(), false);
  ASSERT_TRUE(serializer.has_value());
  auto store = open_store_writer(serializer->segment(), SegmentComponent::Store);
  ASSERT_TRUE(store.has_value());
  // The sorted index started on the temporary store. Replacing its writer hands the old one back
  // to the caller, who has to close it; doing so here puts "store.temp" first in the finished
  // list, and the new writer takes the store's usual last place.
  StoreWriter temp = serializer->replace_store_writer(std::move(*store));
  ASSERT_TRUE(std::move(temp).close().has_value());
  ASSERT_TRUE(std::move(*serializer).close().has_value());
  EXPECT_EQ(suffixes(ram.directory.finished()),
            (std::vector<std::string>{"store.temp", "fieldnorm", "fast", "term", "idx", "pos", "store"}));
}

}  // namespace
}  // namespace korvane
