/*
 * Exercises creating, opening and writing into an index folder on a real disk. The tests work in
 * temporary folders of their own, build an index with `IndexBuilder`, and check either the
 * returned value or error, or the bytes left in the folder. `snapshot` compares a folder before
 * and after a creation that must fail. The last two tests take segments from a created index and
 * check the inventory that tracks them and the directory their files pass through.
 */
#include "index_engine/core/index.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "common/testing/temp_dir.h"
#include "index_engine/core/segment.h"

namespace korvane {
namespace {

using quelto::testing::read_file;
using quelto::testing::TempDir;
using quelto::testing::write_file;

// Builds a new schema on each call, so comparing an opened index with it is a comparison by value.
Schema title_schema() {
  SchemaBuilder builder;
  builder.add_text_field("title", TextOptions{TextFieldIndexing{IndexRecordOption::Position, true, "default"}, true});
  return std::move(builder).build();
}

// Every file of the folder with its content.
std::map<std::string, std::string> snapshot(const Path& folder) {
  // A sorted map makes two snapshots comparable, as the iterator gives entries in no fixed order.
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    files[entry.path().filename().string()] = read_file(entry.path());
  }
  return files;
}

TEST(IndexTest, CreatingWritesTheFirstMetaFile) {
  TempDir dir;
  auto index = IndexBuilder().schema(SchemaBuilder().build()).create_in_dir(dir.path());
  ASSERT_TRUE(index) << index.error().debug();
  // The whole text is compared, so a change in key order, indentation or the final newline fails
  // here too.
  EXPECT_EQ(read_file(dir / "meta.json"),
            "{\n  \"index_settings\": {\n    \"docstore_compression\": \"lz4\"\n  },\n  \"segments\": [],\n"
            "  \"schema\": [],\n  \"opstamp\": 0\n}\n");
  EXPECT_EQ(index->settings(), IndexSettings{});
  auto metas = index->searchable_segment_metas();
  ASSERT_TRUE(metas);
  EXPECT_TRUE(metas->empty());
  auto meta = index->load_metas();
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->opstamp, 0u);
}

TEST(IndexTest, CreateThenOpenGivesTheSameSchemaAndSettings) {
  TempDir dir;
  // Settings that differ from the lz4 default above; an opening that fell back on defaults would
  // be caught. The sort field has to be one that `title_schema` holds.
  const IndexSettings settings{IndexSortByField{"title", Order::Desc}, Compressor::None};
  // The created index is a temporary and is gone after this line, so what is opened next comes
  // from the folder.
  ASSERT_TRUE(IndexBuilder().settings(settings).schema(title_schema()).create_in_dir(dir.path()));
  auto opened = Index::open_in_dir(dir.path());
  ASSERT_TRUE(opened) << opened.error().debug();
  EXPECT_EQ(opened->settings(), settings);
  EXPECT_EQ(opened->schema(), title_schema());
  EXPECT_TRUE(opened->tokenizers().get("default").has_value());
  EXPECT_TRUE(opened->executor().is_single_thread());
}

TEST(IndexTest, CreatingTwiceFailsAndWritesNothing) {
  TempDir dir;
  ASSERT_TRUE(IndexBuilder().schema(title_schema()).create_in_dir(dir.path()));
  const auto before = snapshot(dir.path());
  // The second builder has no schema either, which shows that an existing index is reported before
  // a missing argument.
  for (IndexBuilder builder : {IndexBuilder().schema(SchemaBuilder().build()), IndexBuilder()}) {
    auto again = builder.create_in_dir(dir.path());
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), EngineError::index_already_exists());
  }
  EXPECT_EQ(snapshot(dir.path()), before);
}

TEST(IndexTest, CreatingWithoutSchemaWritesNothing) {
  TempDir dir;
  auto index = IndexBuilder().create_in_dir(dir.path());
  ASSERT_FALSE(index);
  EXPECT_EQ(index.error(), EngineError::index_builder_missing_argument("schema"));
  EXPECT_TRUE(snapshot(dir.path()).empty());
  EXPECT_EQ(IndexBuilder().get_schema().error(), EngineError::index_builder_missing_argument("schema"));
}

TEST(IndexTest, AFolderWithOtherFilesButNoMetaFileIsAccepted) {
  TempDir dir;
  write_file(dir / "notes.txt", "kept");
  ASSERT_TRUE(IndexBuilder().schema(title_schema()).create_in_dir(dir.path()));
  EXPECT_EQ(read_file(dir / "notes.txt"), "kept");
}

TEST(IndexTest, FoldersThatCannotHoldAnIndex) {
  TempDir dir;
  write_file(dir / "file", "");
  // One path does not exist and the other is a regular file; both fail alike for creating and
  // opening.
  for (const Path& path : {dir / "missing", dir / "file"}) {
    auto created = IndexBuilder().schema(title_schema()).create_in_dir(path);
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().kind(), ErrorKind::OpenDirectoryError);
    auto opened = Index::open_in_dir(path);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind(), ErrorKind::OpenDirectoryError);
  }
}

TEST(IndexTest, OpeningWithoutMetaFile) {
  TempDir dir;
  auto opened = Index::open_in_dir(dir.path());
  ASSERT_FALSE(opened);
  ASSERT_EQ(opened.error().kind(), ErrorKind::OpenReadError);
  // The folder itself opens; the read of the meta file fails, and the error names it relative to
  // the folder.
  EXPECT_EQ(opened.error().open_read_error(), OpenReadError(OpenReadError::FileDoesNotExist{"meta.json"}));
}

TEST(IndexTest, NewSegmentsAndInventories) {
  TempDir dir;
  const Index index = IndexBuilder().schema(title_schema()).create_in_dir(dir.path()).value();
  const Index clone = index;
  // Held in an optional so that the test can drop this segment halfway through.
  std::optional<Segment> first = index.new_segment();
  const Segment second = clone.new_segment();
  EXPECT_NE(first->id(), second.id());
  EXPECT_EQ(first->meta().max_doc(), 0u);
  EXPECT_TRUE(first->meta().include_temp_doc_store());
  EXPECT_EQ(index.inventory().list().size(), 2u);  // a clone shares the inventory

  const Index other = Index::open_in_dir(dir.path()).value();
  EXPECT_TRUE(other.inventory().list().empty());  // a second opening has its own

  // The inventory lists only segments still held somewhere: dropping the first takes the list from
  // two to one.
  first.reset();
  ASSERT_EQ(index.inventory().list().size(), 1u);
  EXPECT_EQ(index.inventory().list()[0].id(), second.id());
}

TEST(IndexTest, SegmentFilesGoThroughTheManagedDirectory) {
  TempDir dir;
  const Index index = IndexBuilder().schema(title_schema()).create_in_dir(dir.path()).value();
  const Segment segment = index.new_segment();

  auto missing = segment.open_read(SegmentComponent::Store);
  ASSERT_FALSE(missing);
  // Unlike the meta file's error, this one carries the path joined with the folder.
  EXPECT_EQ(missing.error(),
            OpenReadError(OpenReadError::FileDoesNotExist{dir / segment.meta().relative_path(SegmentComponent::Store)}));

  auto writer = segment.open_write(SegmentComponent::Store);
  ASSERT_TRUE(writer);
  const std::vector<uint8_t> body = {1, 2, 3};
  ASSERT_TRUE(writer->write_all(body));
  ASSERT_TRUE(writer->finish());
  // Managed paths are kept relative to the folder.
  EXPECT_TRUE(index.directory().managed_paths().contains(segment.meta().relative_path(SegmentComponent::Store)));
  auto read = segment.open_read(SegmentComponent::Store);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->len(), 3u);  // the footer is taken off

  // A component can be written once: the second open fails even though the first writer has
  // finished.
  auto twice = segment.open_write(SegmentComponent::Store);
  EXPECT_FALSE(twice);
}

}  // namespace
}  // namespace korvane
