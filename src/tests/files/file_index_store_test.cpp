#include "src/files/file_index_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/testing/temp_dir.h"
#include "index_engine/collector/top_docs.h"
#include "src/files/file_utils.h"
#include "src/files/name_text.h"
#include "src/tests/files/file_index_fixture.h"
#include "src/tests/support/collected_log.h"

namespace quelto::files {
namespace {

namespace fs = std::filesystem;

TEST(FileIndexStoreTest, IndexFolderLiesBelowTheDataFolder) {
  EXPECT_EQ(index_folder("/home/u/.local/share/quelto"), "/home/u/.local/share/quelto/queltocachedata/idx");
}

TEST(FileIndexStoreTest, SchemaHasTheFourFieldsInOrder) {
  const korvane::Schema schema = file_index_schema();
  ASSERT_EQ(schema.num_fields(), 4u);
  const FileIndexFields fields;
  EXPECT_EQ(schema.get_field("name"), fields.name);
  EXPECT_EQ(schema.get_field("path"), fields.path);
  EXPECT_EQ(schema.get_field("is_dir_field"), fields.is_dir);
  EXPECT_EQ(schema.get_field("ext"), fields.ext);
  EXPECT_TRUE(schema.get_field_entry(fields.path).is_stored());
  EXPECT_FALSE(schema.get_field_entry(fields.name).is_stored());
  EXPECT_FALSE(schema.get_field_entry(fields.is_dir).is_stored());
  EXPECT_FALSE(schema.get_field_entry(fields.ext).is_stored());
}

TEST_F(FileIndexFixture, CreatedOnTheFirstStartAndOpenedOnTheSecond) {
  const fs::path folder = dir_ / "data" / "queltocachedata" / "idx";
  {
    auto store = open_store(folder);
    EXPECT_TRUE(fs::exists(folder / "meta.json"));
    store->add_file_doc("a.txt", "/x/a.txt", false, "txt");
    store->commit_index();
  }
  auto reopened = open_store(folder);
  EXPECT_EQ(live_docs(*reopened), 1u);
  // Stored paths are read one by one from small blocks.
  EXPECT_EQ(reopened->searcher()->index().settings().docstore_blocksize, 4096u);
  for (const auto& entry : fs::directory_iterator(folder.parent_path()))
    EXPECT_EQ(entry.path().filename(), "idx") << "nothing is kept aside when the index opens";
}

// The commit thread's periodic step writes nothing while nothing changes:
// the index folder may lie in a watched tree, where every commit's files
// would come back as changes to index.
TEST_F(FileIndexFixture, AnIdleIndexIsNotCommittedAgain) {
  const fs::path folder = dir_ / "idx";
  auto store = open_store(folder);
  store->add_file_doc("a.txt", "/x/a.txt", false, "txt");
  EXPECT_TRUE(store->commit_if_changed());
  EXPECT_EQ(live_docs(*store), 1u);
  const std::string meta = testing::read_file(folder / "meta.json");
  const auto files = [&] {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
  };
  const std::set<std::string> before = files();
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(store->commit_if_changed());
  EXPECT_EQ(testing::read_file(folder / "meta.json"), meta);
  EXPECT_EQ(files(), before);
  for (const auto& change : std::vector<std::function<void()>>{
           [&] { store->delete_by_path("/x/a.txt"); }, [&] { store->add_file_doc("b.txt", "/x/b.txt", false, "txt"); }}) {
    change();
    EXPECT_TRUE(store->commit_if_changed());
    EXPECT_FALSE(store->commit_if_changed());
  }
  EXPECT_EQ(live_docs(*store), 1u);
}

TEST_F(FileIndexFixture, AnUnopenableFolderIsKeptAsideAndANewIndexCreated) {
  struct Case {
    std::string label;
    std::string file;  // below the folder; empty: the folder is itself a file
    std::string content;
  };
  const Case cases[] = {
      {"damaged meta file", "meta.json", "{not json"},
      {"no meta file", "notes.txt", "mine"},
      {"a file, not a folder", "", "plain file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testing::TempDir dir;
    const fs::path folder = dir / "idx";
    if (!c.file.empty()) fs::create_directories(folder);
    testing::write_file(c.file.empty() ? folder : folder / c.file, c.content);
    testing::CollectedLog log;
    auto store = open_store(folder);
    store->add_file_doc("a.txt", "/x/a.txt", false, "txt");
    store->commit_index();
    EXPECT_EQ(live_docs(*store), 1u);
    const std::vector<fs::path> aside = set_aside_in(dir.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(testing::read_file(c.file.empty() ? aside[0] : aside[0] / c.file), c.content);
    const std::vector<std::string> notes = replacement_notes(log);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_TRUE(notes[0].starts_with("the file index in " + folder.string() + " cannot be opened (")) << notes[0];
    EXPECT_TRUE(notes[0].ends_with("; kept it as " + aside[0].string() + " and started a new index")) << notes[0];
  }
}

TEST_F(FileIndexFixture, AnIndexOfOtherFieldsIsKeptAside) {
  const fs::path folder = dir_ / "idx";
  fs::create_directories(folder);
  korvane::SchemaBuilder builder;
  builder.add_text_field("title", korvane::TextOptions{});
  ASSERT_TRUE(korvane::IndexBuilder().schema(std::move(builder).build()).create_in_dir(folder));
  auto store = open_store(folder);
  EXPECT_EQ(store->index().schema(), file_index_schema());
}

TEST_F(FileIndexFixture, ASecondWriterOnTheSameFolderFails) {
  const fs::path folder = dir_ / "idx";
  auto first = open_store(folder);
  auto second = FileIndexStore::open(options(folder));
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().starts_with("cannot open the file index writer: ")) << second.error();
}

TEST_F(FileIndexFixture, TheSamePathTwiceGivesTwoDocumentsOnlyWhileBulkIndexing) {
  for (const bool batch : {false, true}) {
    for (const bool during_bulk : {true, false}) {
      SCOPED_TRACE(std::string(during_bulk ? "bulk" : "after bulk") + (batch ? ", one batch" : ", one by one"));
      testing::TempDir dir;
      bulk_.store(during_bulk);
      auto store = open_store(dir / "idx");
      if (batch) {
        const FileDoc docs[] = {{"a.txt", "C:/a.txt", false, "txt"}, {"a.txt", "C:/a.txt", false, "txt"}};
        store->add_file_docs(docs);
      } else {
        store->add_file_doc("a.txt", "C:/a.txt", false, "txt");
        store->add_file_doc("a.txt", "C:/a.txt", false, "txt");
      }
      store->commit_index();
      EXPECT_EQ(live_docs(*store), during_bulk ? 2u : 1u);
    }
  }
}

// A document refilled for another file is the one made afresh for it,
// whatever it held before: another kind of name, a folder's flag, a longer
// path, values of other fields.
TEST_F(FileIndexFixture, ARefilledDocumentIsTheOneMadeAfresh) {
  auto store = open_store(dir_ / "idx");
  const FileDoc files[] = {
      {"中文報告-最終版", "/a/very/long/folder/path/中文報告-最終版", true, "ignored"},
      {"reportFile.TXT", "/b/reportFile.TXT", false, "TXT"},
      {"x", "/x", false, ""},
      {"bad\xff.txt", "/c/bad\xff.txt", false, "t\xffx"},
      {"Photos", "/Photos", true, ""},
  };
  korvane::Document other;
  other.add(korvane::Field(3), korvane::Value::u64(9));
  for (const FileDoc& before : files) {
    for (const FileDoc& after : files) {
      korvane::Document document = store->file_document(before);
      store->fill_file_document(after, document);
      EXPECT_EQ(document, store->file_document(after)) << before.path << " then " << after.path;
    }
    korvane::Document refilled = other;
    store->fill_file_document(before, refilled);
    EXPECT_EQ(refilled, store->file_document(before)) << before.path;
  }
  // The made document holds the four values in field order.
  const korvane::Document made = store->file_document(files[1]);
  ASSERT_EQ(made.len(), 4u);
  EXPECT_EQ(*made.get_first(store->fields().name)->as_text(), name_index_text(store->segmenter(), "reportFile.TXT"));
  EXPECT_EQ(*made.get_first(store->fields().ext)->as_text(), "TXT");
  EXPECT_EQ(*made.get_first(store->fields().is_dir)->as_bytes(), std::vector<uint8_t>{'0'});
}

// While bulk indexing a batch goes to the writer in batches of several
// documents, else one by one: either way its documents are those of single
// adds, and each segment holds a run of the batch in its order.
TEST_F(FileIndexFixture, ABatchIsStoredInItsOrderAndFindableByName) {
  std::vector<std::string> names, paths;
  for (int i = 0; i < 500; ++i) {
    names.push_back(i % 7 == 0 ? "報告" + std::to_string(i) : "reportFile" + std::to_string(i) + ".txt");
    paths.push_back("/batch/" + std::to_string(i) + "/" + names.back());
  }
  std::vector<FileDoc> docs;
  for (size_t i = 0; i < names.size(); ++i) docs.push_back({names[i], paths[i], i % 5 == 0, "txt"});
  bulk_.store(false);
  auto single = open_store(dir_ / "single");
  for (const FileDoc& doc : docs) single->add_file_doc(doc.name, doc.path, doc.is_dir, doc.ext);
  single->commit_index();

  for (const bool bulk : {false, true}) {
    SCOPED_TRACE(bulk ? "bulk" : "after bulk");
    bulk_.store(bulk);
    auto store = open_store(dir_ / (bulk ? "bulk" : "idx"));
    // In parts, so that later parts may refill the documents of earlier ones.
    for (size_t from = 0; from < docs.size(); from += 64)
      store->add_file_docs(std::span<const FileDoc>(docs).subspan(from, std::min<size_t>(64, docs.size() - from)));
    store->commit_index();

    const korvane::LeasedItem searcher = store->searcher();
    std::map<std::string, size_t> position;
    for (size_t i = 0; i < paths.size(); ++i) position[paths[i]] = i;
    size_t seen = 0;
    for (uint32_t ord = 0; ord < searcher->segment_readers().size(); ++ord) {
      std::optional<size_t> previous;
      for (uint32_t doc = 0; doc < searcher->segment_reader(ord).max_doc(); ++doc) {
        const korvane::Document document = searcher->doc({ord, doc}).value();
        const auto* stored = document.get_first(store->fields().path)->as_bytes();
        const size_t at = position.at(std::string(stored->begin(), stored->end()));
        if (previous) {
          EXPECT_LT(*previous, at);
        }
        previous = at;
        ++seen;
      }
    }
    EXPECT_EQ(seen, paths.size());

    // The name texts are those a single add makes.
    for (const char* keyword : {"report", "file", "報告", "bg", "txt"}) {
      SCOPED_TRACE(keyword);
      const auto count = [&](const FileIndexStore& s) {
        auto query = s.parse_name_query(tokenize_text(s.segmenter(), keyword));
        EXPECT_TRUE(query);
        return s.searcher()->search(**query, korvane::TopDocs::with_limit(1000)).value().size();
      };
      EXPECT_EQ(count(*store), count(*single));
      EXPECT_GT(count(*store), 0u);
    }
  }
}

TEST_F(FileIndexFixture, ADeleteMatchesOnlyTheIdenticalPathText) {
  auto store = open_store(dir_ / "idx");
  store->add_file_doc("b", "C:\\a\\b", false, "");
  store->commit_index();
  store->delete_by_path("C:/a\\b");
  store->delete_by_path("c:\\a\\b");
  store->commit_index();
  EXPECT_EQ(live_docs(*store), 1u);
  store->delete_by_path("C:\\a\\b");
  store->commit_index();
  EXPECT_EQ(live_docs(*store), 0u);
}

TEST_F(FileIndexFixture, NothingIsVisibleBeforeACommit) {
  auto store = open_store(dir_ / "idx");
  store->add_file_doc("a.txt", "/x/a.txt", false, "txt");
  store->delete_by_path("/x/none");
  EXPECT_EQ(live_docs(*store), 0u);
  store->commit_index();
  EXPECT_EQ(live_docs(*store), 1u);
  store->delete_by_path("/x/a.txt");
  EXPECT_EQ(live_docs(*store), 1u);
  store->commit_index();
  EXPECT_EQ(live_docs(*store), 0u);
}

// A folder's tree is found by its path prefix: committed documents and
// those added since, never a sibling whose name merely begins alike, and
// never a deleted one.
TEST_F(FileIndexFixture, AFoldersTreeIsListedAndDeletedByItsPrefix) {
  auto store = open_store(dir_ / "idx");
  auto add = [&](const std::string& path) { store->add_file_doc(last_path_component(path), path, false, ""); };
  for (const char* path : {"/x/a", "/x/a/b", "/x/a/b/c.txt", "/x/a/gone.txt", "/x/ab.txt", "/x/a0", "/x/a.txt", "/y/a/b"})
    add(path);
  store->commit_index();
  store->delete_by_path("/x/a/gone.txt");
  store->commit_index();
  // Not committed yet: an add, a delete, and a delete undone by an add.
  add("/x/a/b/new.txt");
  store->delete_by_path("/x/a/b/c.txt");
  store->delete_by_path("/x/a/b");
  add("/x/a/b");
  const std::vector<std::string> tree{"/x/a", "/x/a/b", "/x/a/b/new.txt"};
  EXPECT_EQ(store->paths_below("/x/a"), tree);
  EXPECT_EQ(store->paths_below("/x/a/"), tree);
  EXPECT_EQ(store->paths_below("/x/a/b/new.txt"), std::vector<std::string>{"/x/a/b/new.txt"});
  EXPECT_TRUE(store->paths_below("/x/a/b/c.txt").empty());
  EXPECT_EQ(store->paths_below("/").size(), 7u);
  EXPECT_TRUE(store->paths_below("/z").empty());

  store->delete_below("/x/a");
  store->commit_index();
  EXPECT_EQ(store->paths_below("/"), (std::vector<std::string>{"/x/a.txt", "/x/a0", "/x/ab.txt", "/y/a/b"}));
  EXPECT_EQ(live_docs(*store), 4u);
}

// Every file of every segment is checked when the index opens: most are
// read only in parts by searches, where damage gives other answers rather
// than errors. The meta file has no checksum: a damaged key is refused
// rather than read as a member left out.
TEST_F(FileIndexFixture, AnIndexWithADamagedSegmentIsKeptAsideAndRebuiltWithOneLogLine) {
  struct Case {
    std::string damaged;  // the extension of the damaged file
    std::string note;     // what the log note says
  };
  const Case cases[] = {{".idx", "Data corrupted"},   {".pos", "Data corrupted"},       {".term", "Data corrupted"},
                        {".store", "Data corrupted"}, {".fast", "Data corrupted"},      {".fieldnorm", "Data corrupted"},
                        {".del", "Data corrupted"},   {".json", "unknown field `del\\u{7f}tes`"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.damaged);
    testing::TempDir dir;
    const fs::path folder = dir / "idx";
    {
      // One indexing thread and no commit thread (whose first commit could
      // fall between the two adds), so that both documents share one
      // segment and the delete leaves it with a delete file.
      FileIndexOptions single = options(folder);
      single.num_threads = 1;
      single.commit_thread = false;
      auto store = std::move(FileIndexStore::open(single).value());
      store->add_file_doc("a.txt", "/x/a.txt", false, "txt");
      store->add_file_doc("b.txt", "/x/b.txt", false, "txt");
      store->commit_index();
      store->delete_by_path("/x/b.txt");
      store->commit_index();
    }
    const fs::path damaged = c.damaged == ".json" ? folder / "meta.json" : only_file_with(folder, c.damaged);
    if (c.damaged == ".json") {
      std::string meta = testing::read_file(damaged);
      const size_t key = meta.find("\"deletes\": {");
      ASSERT_NE(key, std::string::npos) << meta;
      meta[key + 4] = '\x7f';
      testing::write_file(damaged, meta);
    } else {
      flip_body_byte(damaged);
    }
    testing::CollectedLog log;
    auto store = open_store(folder);
    EXPECT_EQ(live_docs(*store), 0u) << "a new, empty index";
    store->add_file_doc("c.txt", "/x/c.txt", false, "txt");
    store->commit_index();
    EXPECT_EQ(live_docs(*store), 1u);
    const std::vector<fs::path> aside = set_aside_in(dir.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(fs::exists(aside[0] / damaged.filename()));
    const std::vector<std::string> notes = replacement_notes(log);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find(c.note), std::string::npos) << notes[0];
    EXPECT_NE(notes[0].find(damaged.filename().string()), std::string::npos) << notes[0];
  }
}

}  // namespace
}  // namespace quelto::files
