#include "src/files/file_index_search.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <bit>
#include <filesystem>

#include "src/files/file_utils.h"
#include "src/files/name_text.h"
#include "src/tests/files/deep_tree.h"
#include "src/tests/files/file_index_fixture.h"

namespace quelto::files {
namespace {

namespace fs = std::filesystem;

// A store over real files: each indexed path names a file or folder made
// under the test's folder, unless the case is about paths that name nothing.
class FileSearchTest : public FileIndexFixture {
 protected:
  FileSearchTest() : store_(open_store(dir_ / "idx")) { fs::create_directories(root()); }

  fs::path root() const { return dir_ / "files"; }
  std::string at(std::string_view below) const { return (root() / below).string(); }

  // Makes the file (or folder) and indexes it as the walk would.
  void add_file(std::string_view below, std::string_view content = "") {
    fs::create_directories(fs::path(at(below)).parent_path());
    testing::write_file(at(below), content);
    index(at(below), false);
  }
  void add_folder(std::string_view below) {
    fs::create_directories(at(below));
    index(at(below), true);
  }
  void index(const std::string& path, bool is_dir) {
    const std::string name = last_path_component(path);
    store_->add_file_doc(name, path, is_dir, file_extension(name));
  }

  SearchResult search(std::string_view keyword, std::optional<bool> is_dir = std::nullopt,
                      std::optional<std::string> ext = std::nullopt) {
    auto result = search_files(*store_, keyword, 100, is_dir, std::move(ext));
    EXPECT_TRUE(result) << result.error();
    return result ? *result : SearchResult{};
  }
  // The hits' paths relative to the files folder, in rank order.
  std::vector<std::string> hits(std::string_view keyword, std::optional<bool> is_dir = std::nullopt,
                                std::optional<std::string> ext = std::nullopt) {
    std::vector<std::string> out;
    for (const FileView& view : search(keyword, is_dir, std::move(ext)).file_view)
      out.push_back(view.abs_path.substr(root().string().size() + 1));
    return out;
  }
  static std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  }

  // The hits of `rank_files` are those of the keyword's parsed query: the
  // same documents in the same order with bit-identical scores.
  void expect_ranked_as_parsed(std::string_view keyword) {
    SCOPED_TRACE(keyword);
    const korvane::LeasedItem searcher = store_->searcher();
    const std::string tokenized = tokenize_text(store_->segmenter(), keyword);
    auto ranked = rank_files(*store_, *searcher, tokenized, 100, std::nullopt, std::nullopt);
    ASSERT_TRUE(ranked && *ranked);
    auto parsed = store_->parse_name_query(tokenized);
    ASSERT_TRUE(parsed);
    auto expected = searcher->search(**parsed, korvane::TopDocs::with_limit(100));
    ASSERT_TRUE(expected);
    ASSERT_EQ((*ranked)->size(), expected->size());
    ASSERT_FALSE(expected->empty());
    for (size_t i = 0; i < expected->size(); ++i) {
      EXPECT_EQ((**ranked)[i].second, (*expected)[i].second) << i;
      EXPECT_EQ(std::bit_cast<uint32_t>((**ranked)[i].first), std::bit_cast<uint32_t>((*expected)[i].first))
          << i << ": " << (**ranked)[i].first << " against " << (*expected)[i].first;
    }
  }

  std::unique_ptr<FileIndexStore> store_;
};

TEST_F(FileSearchTest, TokenizedIsTheKeywordsFormsTwice) {
  EXPECT_EQ(search("Hello").tokenized, "hello hello hello hello");
  EXPECT_EQ(search("fooBar").tokenized, "foo bar foobar foo bar foobar");
  EXPECT_EQ(search("").tokenized, "   ");
}

TEST_F(FileSearchTest, FindsNamesByTheirWordsAndWholeText) {
  add_file("docs/ReportDraft.pdf");
  add_file("docs/notes.txt");
  add_folder("docs/reports");
  store_->commit_index();
  EXPECT_EQ(hits("report"), std::vector<std::string>{"docs/ReportDraft.pdf"});
  EXPECT_EQ(hits("reportdraft"), std::vector<std::string>{"docs/ReportDraft.pdf"});
  EXPECT_EQ(sorted(hits("draft notes")), (std::vector<std::string>{"docs/ReportDraft.pdf", "docs/notes.txt"}));
  EXPECT_EQ(hits("reports"), std::vector<std::string>{"docs/reports"});
  EXPECT_TRUE(hits("absent").empty());
}

TEST_F(FileSearchTest, TheStarListsEverythingAndBlanksMatchNothing) {
  add_file("a.txt");
  add_file("b.pdf");
  add_folder("c");
  store_->commit_index();
  const std::vector<std::string> all{"a.txt", "b.pdf", "c"};
  EXPECT_EQ(sorted(hits("*")), all);
  for (const std::string_view nothing : {"   ", "-_.", "\\/:"}) EXPECT_TRUE(hits(nothing).empty()) << nothing;
}

TEST_F(FileSearchTest, FolderAndExtensionFilters) {
  add_file("one.PDF");
  add_file("two.pdf");
  add_file("three.txt");
  add_folder("four.pdf");  // a folder is indexed without extension
  store_->commit_index();
  EXPECT_EQ(hits("*", true), std::vector<std::string>{"four.pdf"});
  EXPECT_EQ(sorted(hits("*", false)), (std::vector<std::string>{"one.PDF", "three.txt", "two.pdf"}));
  EXPECT_EQ(sorted(hits("*", std::nullopt, "PDF")), (std::vector<std::string>{"one.PDF", "two.pdf"}));
  EXPECT_EQ(sorted(hits("*", std::nullopt, "pdf")), (std::vector<std::string>{"one.PDF", "two.pdf"}));
  EXPECT_TRUE(hits("*", std::nullopt, "").empty());
  EXPECT_TRUE(hits("*", true, "pdf").empty());
}

TEST_F(FileSearchTest, KeywordsTheQueryLanguageCannotUseFindNothing) {
  add_file("it's.txt");
  add_file("\xc3\xa9.txt");
  add_file("archive.tar.gz");
  store_->commit_index();
  // ASCII keywords are doubled by tokenising, so a lone quote pairs with its
  // copy; a non-ASCII one gives its words and the whole text: three quotes.
  for (const std::string_view keyword : {"it's", "(it", "\"\xc3\xa9\""}) {
    const SearchResult result = search(keyword);
    EXPECT_TRUE(result.file_view.empty()) << keyword << " tokenized " << result.tokenized;
    EXPECT_FALSE(result.tokenized.empty()) << keyword;
  }
  EXPECT_EQ(hits("it").size(), 1u);
  EXPECT_EQ(hits("\xc3\xa9").size(), 1u);
  EXPECT_TRUE(hits("archive", std::nullopt, "tar.gz").empty());
  EXPECT_EQ(hits("archive", std::nullopt, "gz"), std::vector<std::string>{"archive.tar.gz"});
}

TEST_F(FileSearchTest, APathIndexedTwiceGivesOneHitWhereTheBetterRanked) {
  fs::create_directories(at("u"));
  testing::write_file(at("u/a.txt"), "");
  testing::write_file(at("u/a b.txt"), "");
  const std::string base = root().string();
  bulk_ = true;  // as during the walk, an add keeps the older documents of its path
  // The first document holds the word twice, so it ranks first.
  store_->add_file_doc("a a.txt", base + "/u/a.txt", false, "txt");
  store_->add_file_doc("a.txt", base + "/u/a.txt", false, "txt");
  store_->add_file_doc("a b.txt", base + "/u/a b.txt", false, "txt");
  store_->commit_index();
  const SearchResult result = search("a");
  ASSERT_EQ(result.file_view.size(), 2u);
  EXPECT_EQ(result.file_view[0].abs_path, base + "/u/a.txt");
  EXPECT_EQ(result.file_view[0].name, "a.txt");
  EXPECT_EQ(result.file_view[1].abs_path, base + "/u/a b.txt");
  EXPECT_EQ(live_docs(*store_), 3u) << "folding a duplicate deletes nothing";
}

// On this platform "\" is a character of a name: a path holding one is
// looked up as it is, never as the path with "/" in its place.
TEST_F(FileSearchTest, ABackslashIsACharacterOfAName) {
  add_file("back\\slash.txt", "12");
  // The path that a normalised text would name exists too; it is another file.
  add_file("back/slash.txt", "1234");
  // A document whose backslash spelling names nothing is a vanished one.
  index(at("sub\\gone.txt"), false);
  fs::create_directories(at("sub"));
  testing::write_file(at("sub/gone.txt"), "");
  store_->commit_index();

  const SearchResult result = search("slash");
  ASSERT_EQ(result.file_view.size(), 2u);
  const auto backslash = std::find_if(result.file_view.begin(), result.file_view.end(),
                                      [&](const FileView& v) { return v.abs_path == at("back\\slash.txt"); });
  ASSERT_NE(backslash, result.file_view.end());
  EXPECT_EQ(backslash->name, "back\\slash.txt");
  EXPECT_EQ(backslash->size, 2u);
  // What the page opens is the shown path: it names the file.
  const int fd = ::open(backslash->abs_path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  if (fd >= 0) ::close(fd);

  EXPECT_TRUE(hits("gone").empty());
  store_->commit_index();
  EXPECT_EQ(live_docs(*store_), 2u);
}

// Deeper than the kernel's limit on a path text: the hit is shown with its
// metadata, and a deep path that is gone is still taken as vanished.
TEST_F(FileSearchTest, AFileDeeperThanThePathLimitIsFound) {
  const std::string deep_folder = at(testing::deep_relative_path(300));
  ASSERT_GT(deep_folder.size(), 4096u);
  const testing::DeepTreeRemover remover(at("level_0_folder"));
  ASSERT_TRUE(testing::make_deep_folders(deep_folder));
  const std::string deep = deep_folder + "/deepest_leaf.txt";
  ASSERT_TRUE(testing::write_deep_file(deep, "123"));
  index(deep, false);
  index(deep_folder + "/deep_gone.txt", false);
  store_->commit_index();

  const SearchResult found = search("deepest leaf");
  ASSERT_EQ(found.file_view.size(), 1u);
  EXPECT_EQ(found.file_view[0].abs_path, deep);
  EXPECT_EQ(found.file_view[0].size, 3u);
  EXPECT_TRUE(hits("deep gone").empty());
  store_->commit_index();
  EXPECT_EQ(live_docs(*store_), 1u);
}

TEST_F(FileSearchTest, AVanishedFileIsDroppedFromTheIndexAnUnreadableOneKept) {
  add_file("gone.txt");
  add_file("kept.txt");
  // A link to itself cannot be followed (ELOOP), but it is there.
  fs::create_symlink(at("loop.txt"), at("loop.txt"));
  index(at("loop.txt"), false);
  // Under a file rather than a folder (ENOTDIR).
  index(at("kept.txt/inner.txt"), false);
  store_->commit_index();
  fs::remove(at("gone.txt"));

  EXPECT_EQ(hits("txt"), std::vector<std::string>{"kept.txt"});
  EXPECT_EQ(live_docs(*store_), 4u) << "the deletes wait for the next commit";
  store_->commit_index();
  EXPECT_EQ(live_docs(*store_), 2u);
  EXPECT_EQ(hits("gone inner"), std::vector<std::string>{});
  EXPECT_EQ(hits("loop"), std::vector<std::string>{});
  store_->commit_index();
  EXPECT_EQ(live_docs(*store_), 2u) << "the link stays";
}

TEST_F(FileSearchTest, HitsCarryTheFileSystemsMetadata) {
  add_file("sized.bin", "12345");
  add_folder("folder");
  struct utimbuf times {};
  times.actime = 1'600'000'000;
  times.modtime = 1'500'000'000;
  ASSERT_EQ(::utime(at("sized.bin").c_str(), &times), 0);
  store_->commit_index();

  const SearchResult file = search("sized");
  ASSERT_EQ(file.file_view.size(), 1u);
  const FileView& view = file.file_view[0];
  EXPECT_EQ(view.size, 5u);
  EXPECT_FALSE(view.is_dir);
  EXPECT_EQ(view.mod_at, 1'500'000'000u);
  // The birth time where the file system keeps one (it is not set back by
  // utime), else the last write.
  struct statx sx {};
  ASSERT_EQ(::statx(AT_FDCWD, at("sized.bin").c_str(), 0, STATX_BTIME, &sx), 0);
  EXPECT_EQ(view.created_at,
            (sx.stx_mask & STATX_BTIME) ? static_cast<uint64_t>(sx.stx_btime.tv_sec) : view.mod_at);

  const SearchResult folder = search("folder");
  ASSERT_EQ(folder.file_view.size(), 1u);
  EXPECT_TRUE(folder.file_view[0].is_dir);
}

TEST_F(FileSearchTest, ANameThatIsNotUtf8IsFoundAndAnsweredInALossyForm) {
  add_file("caf\xe9.txt");
  store_->commit_index();
  const SearchResult result = search("caf");
  ASSERT_EQ(result.file_view.size(), 1u);
  EXPECT_EQ(result.file_view[0].name, "caf\xef\xbf\xbd.txt");
  EXPECT_EQ(live_docs(*store_), 1u) << "the stored bytes name the file, so nothing is deleted";
}

TEST_F(FileSearchTest, RankingIsThatOfTheParsedKeyword) {
  // Names of one to three words drawn from five, so that hits tie and
  // differ in term counts and lengths.
  const char* words[] = {"alpha", "beta", "gamma", "delta", "omega"};
  for (int i = 0; i < 60; ++i) {
    std::string name = words[i % 5];
    if (i % 3 > 0) name += std::string("_") + words[(i * 7) % 5];
    if (i % 3 > 1) name += std::string(" ") + words[(i * 3 + 1) % 5];
    add_file(name + std::to_string(i % 4) + ".txt");
  }
  store_->commit_index();
  const korvane::LeasedItem searcher = store_->searcher();
  for (const std::string_view keyword : {"alpha", "alpha beta", "alphaBeta gamma", "beta beta omega", "*", "**"})
    expect_ranked_as_parsed(keyword);
}

// Near-tied names whose scores the order of the additions decides to the
// last bit.
TEST_F(FileSearchTest, NearTiesRankAsTheParsedKeywordToTheLastBit) {
  add_file("r/0/alpha_beta_x_y_z.txt");
  add_file("r/1/beta_y_x_v.txt");
  add_file("r/2/beta_y.txt");
  store_->commit_index();
  expect_ranked_as_parsed("alpha beta");
  expect_ranked_as_parsed("beta");
}

TEST_F(FileSearchTest, TheStarScoresTheSumOfItsCopies) {
  add_file("a.txt");
  store_->commit_index();
  const korvane::LeasedItem searcher = store_->searcher();
  for (const auto& [keyword, score] : {std::pair<std::string_view, float>{"*", 2.0f}, {"**", 4.0f}}) {
    auto ranked = rank_files(*store_, *searcher, tokenize_text(store_->segmenter(), keyword), 100, std::nullopt,
                             std::nullopt);
    ASSERT_TRUE(ranked && *ranked && (*ranked)->size() == 1) << keyword;
    EXPECT_EQ((**ranked)[0].first, score) << keyword;
  }
}

TEST_F(FileSearchTest, AtMostTheLimitOfHits) {
  for (int i = 0; i < 12; ++i) add_file("many" + std::to_string(i) + ".txt");
  store_->commit_index();
  auto result = search_files(*store_, "many", 5, std::nullopt, std::nullopt);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->file_view.size(), 5u);
}

TEST(FileSearchJsonTest, KeysInTheirOrder) {
  const SearchResult result{{{"C:/a/b.txt", "b.txt", 1, 2, 3, false}, {"C:/a", "a", 4, 5, 0, true}}, "b b"};
  EXPECT_EQ(to_json(result).dump(),
            R"({"file_view":[{"abs_path":"C:/a/b.txt","name":"b.txt","created_at":1,"mod_at":2,"size":3,)"
            R"("is_dir":false},{"abs_path":"C:/a","name":"a","created_at":4,"mod_at":5,"size":0,"is_dir":true}],)"
            R"("tokenized":"b b"})");
  EXPECT_EQ(to_json(SearchResult{{}, " "}).dump(), R"({"file_view":[],"tokenized":" "})");
}

}  // namespace
}  // namespace quelto::files
