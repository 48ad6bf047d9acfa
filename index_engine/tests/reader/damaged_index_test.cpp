// A committed index on disk, damaged one file at a time (a flipped byte in
// the middle of the body, a cut, a zeroed footer), then opened, searched,
// read back and merged. Every step must end with a result or an engine error
// that says the data is damaged; none may stop the process or hang. Each
// damaged copy runs in a child process, so that a stop or a hang fails the
// case by name instead of ending the test binary.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "common/testing/temp_dir.h"
#include "index_engine/collector/top_docs.h"
#include "index_engine/core/index.h"
#include "index_engine/core/segment.h"
#include "index_engine/core/segment_reader.h"
#include "index_engine/indexer/delete_queue.h"
#include "index_engine/indexer/index_writer.h"
#include "index_engine/indexer/log_merge_policy.h"
#include "index_engine/indexer/merge_segments.h"
#include "index_engine/query_parser/query_parser.h"
#include "index_engine/reader/index_reader.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

Schema damage_schema() {
  SchemaBuilder builder;
  builder.add_text_field("title", TextOptions{TextFieldIndexing{IndexRecordOption::Position, true, "default"}, true});
  builder.add_field(FieldEntry("size", FieldType::u64(NumericOptions{true, true, true, Cardinality::SingleValue})));
  builder.add_field(FieldEntry("tags", FieldType::u64(NumericOptions{false, false, false, Cardinality::MultiValues})));
  return std::move(builder).build();
}

constexpr Field kDamageTitle{0};
constexpr Field kDamageSize{1};
constexpr Field kDamageTags{2};

Document damage_doc(uint32_t i) {
  Document doc;
  // "common" twice in every document: a term of more than 128 documents,
  // so that its postings have full blocks, skip entries and positions.
  doc.add(kDamageTitle, Value::str("common w" + std::to_string(i % 7) + " n" + std::to_string(i) + " common"));
  doc.add(kDamageSize, Value::u64(i));
  for (uint32_t t = 0; t < i % 3; ++t) doc.add(kDamageTags, Value::u64(i * 10 + t));
  return doc;
}

// Two segments (300 and 40 documents), both with deletes; merges are off.
void write_damage_index(const fs::path& folder) {
  Index index = IndexBuilder().schema(damage_schema()).create_in_dir(folder).value();
  auto writer = writer_with_num_threads(index, 1, 20'000'000).value();
  auto no_merges = std::make_shared<LogMergePolicy>();
  no_merges->max_docs_before_merge = 0;
  writer->segment_updater()->set_merge_policy(no_merges);
  for (uint32_t i = 0; i < 300; ++i) ASSERT_TRUE(writer->add_document(damage_doc(i)));
  ASSERT_TRUE(writer->commit());
  for (uint32_t i = 300; i < 340; ++i) ASSERT_TRUE(writer->add_document(damage_doc(i)));
  ASSERT_TRUE(writer->commit());
  writer->delete_term(Term::from_field_text(kDamageTitle, "w3"));
  ASSERT_TRUE(writer->commit());
}

// What one step gave: "ok", "damage: <error>" or "error: <error>".
std::string damage_outcome(const Result<void>& result) {
  if (result) return "ok";
  switch (result.error().kind()) {
    case ErrorKind::DataCorruption:
    case ErrorKind::OpenReadError:
    case ErrorKind::IoError:
    case ErrorKind::IncompatibleIndex:
      return "damage: " + result.error().display();
    default:
      return "error: " + result.error().display();
  }
}

template <class T>
Result<void> as_void(const Result<T>& result) {
  if (!result) return std::unexpected(result.error());
  return {};
}

Result<void> search_damaged(const Searcher& searcher, const Index& index) {
  const QueryParser parser = QueryParser::for_index(index, {kDamageTitle});
  for (const char* text : {"common", "w3 OR n17 OR n301", "\"common w2\"", "size:[10 TO 200]", "*"}) {
    auto query = parser.parse_query(text);
    if (!query) return std::unexpected(EngineError::invalid_argument("query does not parse: " + std::string(text)));
    if (auto hits = searcher.search(**query, TopDocs::with_limit(50)); !hits) return std::unexpected(hits.error());
  }
  return {};
}

// Every live document's stored fields and fast-field values, read as a
// careful caller reads them.
Result<void> read_damaged(const Searcher& searcher) {
  for (uint32_t ord = 0; ord < searcher.segment_readers().size(); ++ord) {
    const SegmentReader& reader = searcher.segment_reader(ord);
    auto size = reader.fast_fields().typed_reader(kDamageSize);
    if (!size) return std::unexpected(size.error());
    if (auto covers = check_column_covers(*size, reader.max_doc()); !covers) return covers;
    auto tags = reader.fast_fields().multi_values(kDamageTags);
    if (!tags) return std::unexpected(tags.error());
    std::vector<uint64_t> values;
    DocIdsAlive alive = reader.doc_ids_alive();
    while (std::optional<uint32_t> doc = alive.next()) {
      if (auto stored = searcher.doc(DocAddress{ord, *doc}); !stored) return std::unexpected(stored.error());
      (void)size->get_val(*doc);
      if (auto read = tags->values_of_doc(*doc, values); !read) return read;
    }
  }
  return {};
}

Result<void> merge_damaged(const Index& index) {
  auto metas = index.searchable_segment_metas();
  if (!metas) return std::unexpected(metas.error());
  auto opstamp = index.load_metas();
  if (!opstamp) return std::unexpected(opstamp.error());
  DeleteQueue queue;
  std::vector<SegmentEntry> entries;
  for (const SegmentMeta& meta : *metas) entries.emplace_back(meta, queue.cursor());
  return as_void(merge(index, std::move(entries), opstamp->opstamp));
}

// Runs the four steps on the index in `folder`, writing one line per step
// to `out` as soon as it ends.
void run_damage_steps(const fs::path& folder, int out) {
  const auto report = [out](const std::string& step, const std::string& outcome) {
    const std::string line = step + " " + outcome + "\n";
    [[maybe_unused]] const ssize_t written = ::write(out, line.data(), line.size());
  };
  auto index = Index::open_in_dir(folder);
  if (!index) return report("open", damage_outcome(as_void(index)));
  auto reader = IndexReaderBuilder(*index).reload_policy(ReloadPolicy::Manual).try_into_reader();
  report("open", damage_outcome(as_void(reader)));
  if (reader) {
    LeasedItem lease = reader->searcher();
    report("search", damage_outcome(search_damaged(*lease, *index)));
    report("read", damage_outcome(read_damaged(*lease)));
  }
  report("merge", damage_outcome(merge_damaged(*index)));
}

struct ChildRun {
  std::string output;  // what the child wrote before it ended or was stopped
  std::string ending;  // empty when the child finished normally
};

// Runs `body` in a forked child with a pipe for its report; a child that
// does not end within the limit is killed.
ChildRun run_in_child(const std::function<void(int)>& body, std::chrono::seconds limit) {
  int fds[2];
  if (::pipe(fds) != 0) return {"", "no pipe"};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    body(fds[1]);
    ::close(fds[1]);
    ::_exit(0);
  }
  ::close(fds[1]);
  ChildRun run;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool hung = false;
  char buffer[4096];
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      hung = true;
      break;
    }
    pollfd pfd{fds[0], POLLIN, 0};
    if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    run.output.append(buffer, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  if (hung) ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (hung) {
    run.ending = "did not end within " + std::to_string(limit.count()) + " s";
  } else if (WIFSIGNALED(status)) {
    run.ending = "stopped by signal " + std::to_string(WTERMSIG(status));
  } else if (WEXITSTATUS(status) != 0) {
    run.ending = "exited with " + std::to_string(WEXITSTATUS(status));
  }
  return run;
}

enum class Damage { FlipBodyMiddle, Cut, ZeroFooter };

std::string damage_name(Damage damage) {
  switch (damage) {
    case Damage::FlipBodyMiddle: return "flipped byte";
    case Damage::Cut: return "cut";
    case Damage::ZeroFooter: return "zeroed footer";
  }
  return "";
}

std::vector<char> read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The footer's length (JSON, its length and the magic number), or 16 for a
// file without one (meta.json).
size_t footer_len(const std::vector<char>& bytes) {
  if (bytes.size() < 8) return bytes.size();
  uint32_t json_len = 0;
  std::memcpy(&json_len, bytes.data() + bytes.size() - 8, 4);
  const size_t len = size_t{json_len} + 8;
  return len <= bytes.size() ? len : std::min<size_t>(16, bytes.size());
}

void apply_damage(const fs::path& path, Damage damage) {
  std::vector<char> bytes = read_whole(path);
  const size_t footer = path.filename() == "meta.json" ? std::min<size_t>(16, bytes.size()) : footer_len(bytes);
  const size_t body = bytes.size() - footer;
  switch (damage) {
    case Damage::FlipBodyMiddle:
      if (body > 0) bytes[body / 2] = static_cast<char>(bytes[body / 2] ^ 0x5A);
      break;
    case Damage::Cut:
      bytes.resize(bytes.size() / 2);
      break;
    case Damage::ZeroFooter:
      std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(body), bytes.end(), 0);
      break;
  }
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The file kinds of the index: each segment's components and the meta file.
std::vector<fs::path> damageable_files(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".")) continue;  // the managed-files list and lock files
    files.push_back(entry.path().filename());
  }
  std::ranges::sort(files);
  return files;
}

class DamagedIndexTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    pristine_ = new quelto::testing::TempDir();
    write_damage_index(pristine_->path());
  }
  static void TearDownTestSuite() {
    delete pristine_;
    pristine_ = nullptr;
  }

  // A copy of the pristine index.
  fs::path copy_into(const quelto::testing::TempDir& dir) const {
    const fs::path folder = dir / "idx";
    fs::copy(pristine_->path(), folder, fs::copy_options::recursive);
    return folder;
  }

  static quelto::testing::TempDir* pristine_;
};

quelto::testing::TempDir* DamagedIndexTest::pristine_ = nullptr;

TEST_F(DamagedIndexTest, TheUndamagedIndexOpensSearchesReadsAndMerges) {
  const quelto::testing::TempDir dir;
  const fs::path folder = copy_into(dir);
  const ChildRun run = run_in_child([&](int out) { run_damage_steps(folder, out); }, std::chrono::seconds(300));
  EXPECT_EQ(run.ending, "");
  EXPECT_EQ(run.output, "open ok\nsearch ok\nread ok\nmerge ok\n");
}

TEST_F(DamagedIndexTest, EveryDamagedFileGivesAResultOrDataCorruptionNeverAStopOrAHang) {
  const std::vector<fs::path> files = damageable_files(pristine_->path());
  // Both segments' components (with deletes) and the meta file.
  ASSERT_GE(files.size(), 15U);
  for (const fs::path& file : files) {
    for (Damage damage : {Damage::FlipBodyMiddle, Damage::Cut, Damage::ZeroFooter}) {
      const std::string name = file.string() + " (" + damage_name(damage) + ")";
      SCOPED_TRACE(name);
      const quelto::testing::TempDir dir;
      const fs::path folder = copy_into(dir);
      apply_damage(folder / file, damage);
      const ChildRun run = run_in_child([&](int out) { run_damage_steps(folder, out); }, std::chrono::seconds(300));
      EXPECT_EQ(run.ending, "") << "after: " << run.output;
      std::istringstream lines(run.output);
      std::string line;
      std::map<std::string, std::string> steps;
      while (std::getline(lines, line)) {
        const size_t blank = line.find(' ');
        steps[line.substr(0, blank)] = line.substr(blank + 1);
        EXPECT_FALSE(line.substr(blank + 1).starts_with("error")) << line;
      }
      ASSERT_TRUE(steps.contains("open")) << run.output;
      const std::string ext = file.extension().string();
      if (damage == Damage::FlipBodyMiddle && file != "meta.json") {
        // A merge never copies damage into a new segment.
        EXPECT_TRUE(steps["merge"].starts_with("damage")) << steps["merge"];
        // Files read whole when a segment opens are checked there.
        if (ext == ".del" || ext == ".fieldnorm") {
          EXPECT_TRUE(steps["open"].starts_with("damage: Data corrupted")) << steps["open"];
          EXPECT_NE(steps["open"].find(file.string()), std::string::npos) << steps["open"];
        }
      }
    }
  }
}

}  // namespace
}  // namespace korvane
