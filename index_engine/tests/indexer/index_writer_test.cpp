#include "index_engine/indexer/index_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "common/thread.h"
#include "index_engine/indexer/log_merge_policy.h"
#include "index_engine/indexer/segment_writer.h"
#include "index_engine/postings/recorder.h"
#include "index_engine/postings/term_hashmap.h"
#include "index_engine/query/term_query.h"
#include "index_engine/reader/index_reader.h"
#include "index_engine/schema/term.h"
#include "index_engine/tests/core/log_capture.h"
#include "index_engine/tests/core/segment_fixture.h"
#include "index_engine/tokenizer/raw_tokenizer.h"

namespace korvane {
namespace {

using testing::IndexFixture;
using testing::LogCapture;

// Names the threads that tokenize and holds each new thread until
// `expected` distinct threads have arrived, so that every worker of a
// generation is seen to take part before the test moves on.
class ThreadGate {
 public:
  void expect(size_t count) {
    std::lock_guard lock(mutex_);
    expected_ = count;
  }
  void arrive(const std::string& name) {
    std::unique_lock lock(mutex_);
    if (!names_.insert(name).second) return;
    changed_.notify_all();
    // Bounded so that a lost worker fails the test instead of hanging it.
    if (!changed_.wait_for(lock, std::chrono::seconds(60), [&] { return names_.size() >= expected_; })) {
      timed_out_ = true;
    }
  }
  std::set<std::string> names() {
    std::lock_guard lock(mutex_);
    return names_;
  }
  bool timed_out() {
    std::lock_guard lock(mutex_);
    return timed_out_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<std::string> names_;
  size_t expected_ = 0;
  bool timed_out_ = false;
};

// The raw tokenizer, passing each calling thread through the gate.
class GatedTokenizer final : public Tokenizer {
 public:
  explicit GatedTokenizer(std::shared_ptr<ThreadGate> gate) : gate_(std::move(gate)) {}
  std::unique_ptr<Tokenizer> box_clone() const override { return std::make_unique<GatedTokenizer>(gate_); }
  BoxTokenStream box_token_stream(std::string_view text) const override {
    gate_->arrive(quelto::common::current_thread_name());
    return RawTokenizer().box_token_stream(text);
  }

 private:
  std::shared_ptr<ThreadGate> gate_;
};

constexpr uint64_t kBudget = 20'000'000;

class IndexWriterTest : public ::testing::Test {
 protected:
  std::unique_ptr<IndexWriter> open(size_t threads = 2, uint64_t budget = kBudget) {
    auto writer = writer_with_num_threads(fixture_.index(), threads, budget);
    EXPECT_TRUE(writer.has_value());
    return writer ? std::move(*writer) : nullptr;
  }
  Document doc(std::string_view tag, std::string_view title = "some title") const {
    Document document;
    document.add(fixture_.title(), Value::str(std::string(title)));
    document.add(fixture_.tag(), Value::str(std::string(tag)));
    return document;
  }
  IndexMeta saved() const { return load_metas(fixture_.index().directory(), fixture_.index().inventory()).value(); }
  uint32_t saved_live_docs() const {
    uint32_t live = 0;
    for (const SegmentMeta& meta : saved().segments) live += meta.num_docs();
    return live;
  }
  std::string meta_text() const {
    std::ifstream file(fixture_.dir() / "meta.json");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  IndexFixture fixture_;
};

TEST_F(IndexWriterTest, SecondWriterIsRefusedUntilTheFirstIsDropped) {
  auto first = open();
  auto second = writer_with_num_threads(fixture_.index(), 2, kBudget);
  ASSERT_FALSE(second.has_value());
  ASSERT_EQ(second.error().kind(), ErrorKind::LockFailure);
  EXPECT_TRUE(std::holds_alternative<LockAcquireError::LockBusy>(second.error().lock_failure().error.value));
  EXPECT_EQ(second.error().lock_failure().text->size(), 184U);
  first.reset();
  EXPECT_NE(open(), nullptr);
}

TEST_F(IndexWriterTest, BudgetBoundsAndThreadCount) {
  struct Case {
    size_t threads;
    uint64_t budget;
    std::optional<std::string> error;  // none: accepted
    uint64_t per_thread;
  };
  const Case cases[] = {
      {1, 2'999'999, "The memory arena in bytes per thread needs to be at least 3000000.", 0},
      {1, 3'000'000, std::nullopt, 3'000'000},
      {1, 4'293'967'295ULL, std::nullopt, 4'293'967'295ULL},
      {1, 4'293'967'296ULL, "The memory arena in bytes per thread cannot exceed 4293967295", 0},
      {2, 100'000'001, std::nullopt, 50'000'000},
      {2, 5'999'999, "The memory arena in bytes per thread needs to be at least 3000000.", 0},
  };
  for (const Case& c : cases) {
    auto writer = writer_with_num_threads(fixture_.index(), c.threads, c.budget);
    if (c.error) {
      ASSERT_FALSE(writer.has_value()) << c.budget;
      EXPECT_EQ(writer.error().text(), *c.error);
    } else {
      ASSERT_TRUE(writer.has_value()) << c.budget;
      EXPECT_EQ((*writer)->memory_budget_per_thread(), c.per_thread);
    }
  }
  // Zero threads is refused and leaves the lock free.
  EXPECT_FALSE(writer_with_num_threads(fixture_.index(), 0, kBudget).has_value());
  EXPECT_NE(open(), nullptr);
}

TEST_F(IndexWriterTest, OpstampsRiseAcrossCommitsAndReachTheMetaFile) {
  fixture_.commit({}, 10);
  auto writer = open();
  EXPECT_EQ(writer->add_document(doc("a")).value(), 10U);
  EXPECT_EQ(writer->delete_term(Term::from_field_text(fixture_.tag(), "z")), 11U);
  // Every consideration of merges takes a stamp too: the one after the new
  // segment (12) and the one ending each commit.
  const Opstamp committed = writer->commit().value();
  EXPECT_EQ(committed, 13U);
  EXPECT_EQ(saved().opstamp, 13U);
  // A commit with nothing new still takes a stamp.
  EXPECT_EQ(writer->commit().value(), 15U);
  EXPECT_EQ(writer->add_document(doc("b")).value(), 17U);
  EXPECT_EQ(writer->commit().value(), 19U);
  EXPECT_EQ(saved_live_docs(), 2U);
}

TEST_F(IndexWriterTest, DeleteThenAddKeepsTheNewDocument) {
  // One worker keeps "x" and "y" in one segment: were "x" alone, its segment
  // would be dropped whole at the commit instead of getting a delete file.
  auto writer = open(1);
  ASSERT_TRUE(writer->add_document(doc("x")));
  ASSERT_TRUE(writer->add_document(doc("y")));
  ASSERT_TRUE(writer->commit());
  writer->delete_term(Term::from_field_text(fixture_.tag(), "x"));
  ASSERT_TRUE(writer->add_document(doc("x")));
  const Opstamp opstamp = writer->commit().value();
  EXPECT_EQ(saved_live_docs(), 2U);
  // The older segment lost its "x" and got a delete file named by the commit.
  bool found = false;
  for (const SegmentMeta& meta : saved().segments) {
    if (!meta.has_deletes()) continue;
    found = true;
    EXPECT_EQ(meta.deletes()->num_deleted_docs, 1U);
    const std::string name = meta.id().uuid_string() + "." + std::to_string(opstamp) + ".del";
    EXPECT_TRUE(std::filesystem::exists(fixture_.dir() / name)) << name;
  }
  EXPECT_TRUE(found);
}

TEST_F(IndexWriterTest, RejectedDocumentIsRefusedAloneAndTheRestCommit) {
  auto writer = open();
  ASSERT_TRUE(writer->add_document(doc("a")));
  Document bad;
  bad.add(fixture_.size(), Value::str("not a number"));
  const Result<Opstamp> refused = writer->add_document(std::move(bad));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), ErrorKind::SchemaError);
  ASSERT_TRUE(writer->add_document(doc("b")));
  ASSERT_TRUE(writer->commit());
  EXPECT_EQ(saved_live_docs(), 2U);
}

// Documents added together get one stamp each in their order, as they would
// one by one, and travel in batches larger than one: a delete queued before
// them spares them, one queued after them takes its document, and a refused
// document is reported by its position while the others are added.
TEST_F(IndexWriterTest, DocumentsAddedTogetherAreStampedInOrderAndRefusedAlone) {
  fixture_.commit({}, 10);
  auto writer = open();
  EXPECT_EQ(writer->delete_term(Term::from_field_text(fixture_.tag(), "t6")), 10U);
  const size_t count = 2 * kMaxBatchDocs + 22;
  std::vector<Document> documents;
  for (size_t i = 0; i < count; ++i) documents.push_back(doc("t" + std::to_string(i)));
  documents[70] = Document();
  documents[70].add(fixture_.size(), Value::str("not a number"));
  std::vector<size_t> refused;
  ASSERT_TRUE(writer->add_documents(documents, [&](size_t at, const EngineError& error) {
    EXPECT_EQ(error.kind(), ErrorKind::SchemaError);
    refused.push_back(at);
  }));
  EXPECT_EQ(refused, std::vector<size_t>{70});
  // One stamp per added document, none for the refused one.
  EXPECT_EQ(writer->delete_term(Term::from_field_text(fixture_.tag(), "t5")), 11U + count - 1);
  const Opstamp committed = writer->commit().value();
  EXPECT_EQ(saved_live_docs(), count - 2);
  // An empty list sends nothing and takes no stamp (the one after the
  // commit is its consideration of merges).
  ASSERT_TRUE(writer->add_documents({}));
  EXPECT_EQ(writer->add_document(doc("u")).value(), committed + 2);
}

// The documents the workers are done with come back to the caller with
// their values, bounded by the channel's room; refilled, they index as new
// ones would; a commit releases those not taken.
TEST_F(IndexWriterTest, SpentDocumentsComeBackForRefillingUntilACommit) {
  auto writer = open(1);
  std::vector<Document> documents;
  for (size_t i = 0; i < 10; ++i) documents.push_back(doc("t" + std::to_string(i)));
  ASSERT_TRUE(writer->add_documents(documents));
  std::vector<Document> spent;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (spent.size() < 10 && std::chrono::steady_clock::now() < deadline) {
    writer->take_spent_documents(spent, 10 - spent.size());
    std::this_thread::yield();
  }
  ASSERT_EQ(spent.size(), 10U);
  std::set<std::string> tags;
  for (const Document& document : spent) tags.insert(*document.get_first(fixture_.tag())->as_text());
  EXPECT_EQ(tags.size(), 10U);
  EXPECT_TRUE(tags.contains("t0") && tags.contains("t9"));
  writer->take_spent_documents(spent, 5);
  EXPECT_EQ(spent.size(), 10U) << "each comes back once";

  // Refilled with other tags; "t3" is now in no document of the second run.
  for (size_t i = 0; i < spent.size(); ++i) {
    std::vector<FieldValue>& values = spent[i].field_values_mut();
    for (FieldValue& value : values)
      if (value.field == fixture_.tag()) value.value.make_text() = "u" + std::to_string(i);
  }
  ASSERT_TRUE(writer->add_documents(spent));
  ASSERT_TRUE(writer->commit());
  EXPECT_EQ(saved_live_docs(), 20U);
  std::vector<Document> after_commit;
  writer->take_spent_documents(after_commit, 20);
  EXPECT_TRUE(after_commit.empty());
  writer->delete_term(Term::from_field_text(fixture_.tag(), "u3"));
  writer->delete_term(Term::from_field_text(fixture_.tag(), "t3"));
  ASSERT_TRUE(writer->commit());
  EXPECT_EQ(saved_live_docs(), 18U);
}

TEST_F(IndexWriterTest, DroppingUncommittedWorkLeavesTheMetaFileAndFreesTheLock) {
  auto writer = open();
  ASSERT_TRUE(writer->add_document(doc("a")));
  ASSERT_TRUE(writer->commit());
  const std::string before = meta_text();
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(writer->add_document(doc("lost")));
  writer.reset();
  EXPECT_EQ(meta_text(), before);
  EXPECT_NE(open(), nullptr);
}

TEST_F(IndexWriterTest, CommitAfterTheUpdaterIsKilledFails) {
  auto writer = open();
  writer->segment_updater()->kill();
  const Result<Opstamp> commit = writer->commit();
  ASSERT_FALSE(commit.has_value());
  EXPECT_EQ(commit.error().text(), "Segment updater killed");
}

TEST_F(IndexWriterTest, FailedCommitPreparationRestoresTheWorkersAndLaterWorkCommits) {
  auto writer = open(2);
  ASSERT_TRUE(writer->add_document(doc("a")));
  ASSERT_TRUE(writer->commit());
  // With the folder gone a worker cannot create its segment and ends with
  // the error, which the next preparation reports.
  const std::filesystem::path folder = fixture_.dir().path();
  std::filesystem::remove_all(folder);
  ASSERT_TRUE(writer->add_document(doc("lost")));
  const Result<PreparedCommit> failed = writer->prepare_commit();
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(writer->num_workers(), 2U);
  std::filesystem::create_directories(folder);
  // More than one channel's worth: with no worker left this would block.
  for (int i = 0; i < 10'050; ++i) ASSERT_TRUE(writer->add_document(doc("later")));
  ASSERT_TRUE(writer->commit());
  // The first commit's segment is still registered; the lost document is not.
  EXPECT_EQ(saved_live_docs(), 1U + 10'050U);
}

TEST_F(IndexWriterTest, WorkersAreNamedByARisingIdAcrossCommits) {
  // The tag field is tokenized on the worker threads.
  auto gate = std::make_shared<ThreadGate>();
  fixture_.index().tokenizers().register_tokenizer("raw", TextAnalyzer::from_tokenizer(GatedTokenizer(gate)));
  auto writer = open(2);
  gate->expect(2);
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(writer->add_document(doc("first")));
  ASSERT_TRUE(writer->commit());
  EXPECT_EQ(gate->names(), (std::set<std::string>{"thrd-korvane-index0", "thrd-korvane-index1"}));
  gate->expect(4);
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(writer->add_document(doc("second")));
  ASSERT_TRUE(writer->commit());
  EXPECT_EQ(gate->names(), (std::set<std::string>{"thrd-korvane-index0", "thrd-korvane-index1", "thrd-korvane-index2",
                                                  "thrd-korvane-index3"}));
  EXPECT_FALSE(gate->timed_out());
  EXPECT_EQ(saved_live_docs(), 40U);
}

// One-document commits with more workers than documents: only the worker
// that takes a batch opens a segment for it, so every segment whose files
// were written is one that the commits registered.
TEST_F(IndexWriterTest, OnlyTheWorkerHoldingABatchOpensASegment) {
  LogCapture log;
  auto writer = open(4);
  auto no_merges = std::make_shared<LogMergePolicy>();
  no_merges->max_docs_before_merge = 0;
  writer->segment_updater()->set_merge_policy(no_merges);
  constexpr int kCommits = 20;
  for (int i = 0; i < kCommits; ++i) {
    ASSERT_TRUE(writer->add_document(doc("t" + std::to_string(i))));
    ASSERT_TRUE(writer->commit());
  }
  std::set<std::string> registered;
  for (const SegmentMeta& meta : saved().segments) registered.insert(meta.id().uuid_string());
  EXPECT_EQ(registered.size(), static_cast<size_t>(kCommits));

  const std::string prefix = "DEBUG korvane::directory::mmap_directory Open Write \"";
  std::set<std::string> opened;
  size_t store_files = 0;
  for (const std::string& line : log.lines_of("korvane::directory::mmap_directory")) {
    if (!line.starts_with(prefix)) continue;
    const std::string name = line.substr(prefix.size(), line.size() - prefix.size() - 1);
    const std::string id = name.substr(0, name.find('.'));
    if (id.size() != 32) continue;  // not a segment's file
    opened.insert(id);
    if (name.ends_with(".store")) ++store_files;
  }
  EXPECT_EQ(opened, registered);
  EXPECT_EQ(store_files, static_cast<size_t>(kCommits));
}

// A tag of `length` bytes that no other call gives.
std::string distinct_long_tag(uint32_t n, size_t length = 60'000) {
  std::string tag = std::to_string(n) + "-";
  tag.resize(length, static_cast<char>('a' + n % 26));
  return tag;
}

// Documents of one distinct 60,000-byte token grow only the term map's own
// arena: the budget still flushes their segments.
TEST_F(IndexWriterTest, LongDistinctTermsFlushSegmentsAtTheBudget) {
  auto writer = open(1, kMinMemoryPerThread);
  auto no_merges = std::make_shared<LogMergePolicy>();
  no_merges->max_docs_before_merge = 0;
  writer->segment_updater()->set_merge_policy(no_merges);
  constexpr uint32_t kDocs = 80;
  for (uint32_t i = 0; i < kDocs; ++i) ASSERT_TRUE(writer->add_document(doc(distinct_long_tag(i))));
  ASSERT_TRUE(writer->commit());
  uint32_t total = 0;
  for (const SegmentMeta& meta : saved().segments) {
    total += meta.max_doc();
    // 2,000,000 bytes below the margin, about 1,600,000 taken by the table
    // and the first postings page: a handful of 60,000-byte terms.
    EXPECT_LE(meta.max_doc(), 12u);
  }
  EXPECT_EQ(total, kDocs);
}

// Doubling the term table adds its whole size at once: a segment that is
// within a few thousand terms of a doubling that would carry it past its
// budget is flushed before it, never just after.
TEST_F(IndexWriterTest, SegmentIsFlushedBeforeItsTermTableDoublesPastTheBudget) {
  // 12,000,000 bytes start with a 2 MiB table of 131,072 buckets, which
  // doubles at its 43,691st term. The distinct 100-byte tags below fill
  // about 9.5 MB by then, so that doubling would cross the budget less its
  // margin.
  constexpr uint64_t kSmallBudget = 12'000'000;
  const size_t buckets = initial_table_size(kSmallBudget).value();
  ASSERT_EQ(buckets, 131'072u);
  auto writer = open(1, kSmallBudget);
  auto no_merges = std::make_shared<LogMergePolicy>();
  no_merges->max_docs_before_merge = 0;
  writer->segment_updater()->set_merge_policy(no_merges);
  constexpr uint32_t kDocs = 50'000;
  for (uint32_t i = 0; i < kDocs; ++i) ASSERT_TRUE(writer->add_document(doc(distinct_long_tag(i, 100), "")));
  ASSERT_TRUE(writer->commit());
  uint32_t total = 0;
  std::vector<uint32_t> sizes;
  for (const SegmentMeta& meta : saved().segments) {
    total += meta.max_doc();
    sizes.push_back(meta.max_doc());
    // One distinct tag per document: a segment's terms are its documents.
    EXPECT_LE(3 * meta.max_doc(), buckets) << "a segment's table doubled before its flush";
  }
  EXPECT_EQ(total, kDocs);
  EXPECT_GE(sizes.size(), 2u);
}

// Writing a segment lists all its terms to sort them while its term table
// is still held: a segment is flushed while that list fits in its budget
// too, so that workers writing their segments at once stay within theirs.
// Distinct 250-byte tags reach a 12,000,000-byte budget at about 25,000
// terms, well before the table's doubling at 43,691, where that list
// would have carried the segment past the budget.
TEST_F(IndexWriterTest, SegmentIsFlushedWhileTheListOfItsTermsStillFitsTheBudget) {
  constexpr uint64_t kSmallBudget = 12'000'000;
  constexpr size_t kTagBytes = 250;
  const size_t buckets = initial_table_size(kSmallBudget).value();
  auto writer = open(1, kSmallBudget);
  auto no_merges = std::make_shared<LogMergePolicy>();
  no_merges->max_docs_before_merge = 0;
  writer->segment_updater()->set_merge_policy(no_merges);
  constexpr uint32_t kDocs = 50'000;
  for (uint32_t i = 0; i < kDocs; ++i) ASSERT_TRUE(writer->add_document(doc(distinct_long_tag(i, kTagBytes), "")));
  ASSERT_TRUE(writer->commit());
  // What a segment of `terms` tags holds at least while it is written: its
  // table and a page of postings; each tag as the term map keeps it, with
  // its length and the recorder that holds its one document inline; and
  // for each term its entry in the sorted list, its document's stamp and
  // its place in the table's list of occupied buckets.
  const auto least_held = [&](uint64_t terms) {
    const uint64_t kept = 2 + kTermHeaderLen + kTagBytes + sizeof(DocIdsRecorder);
    const uint64_t listed = sizeof(TermHashMap::Entry) + sizeof(Opstamp) + sizeof(size_t);
    return buckets * sizeof(TermHashMap::Bucket) + kArenaPageSize + terms * (kept + listed);
  };
  uint32_t total = 0;
  size_t segments = 0;
  for (const SegmentMeta& meta : saved().segments) {
    total += meta.max_doc();
    ++segments;
    // One distinct tag per document: a segment's terms are its documents.
    // The budget was checked after the document before the last.
    ASSERT_LE(3 * meta.max_doc(), buckets) << "the table doubled";
    EXPECT_LE(least_held(meta.max_doc() - 1), kSmallBudget - kMemoryMargin) << meta.max_doc() << " documents";
  }
  EXPECT_EQ(total, kDocs);
  EXPECT_GE(segments, 2u);
}

// A document whose terms alone overflow the arenas is refused with an
// error that the next commit reports; the writer goes on afterwards.
TEST_F(IndexWriterTest, DocumentBeyondTheArenasIsRefusedWithAnError) {
  auto writer = open(1, kMinMemoryPerThread);
  ASSERT_TRUE(writer->add_document(doc("a")));
  ASSERT_TRUE(writer->commit());
  Document huge;
  for (uint32_t i = 0; i < 150; ++i) huge.add(fixture_.tag(), Value::str(distinct_long_tag(i)));
  (void)writer->add_document(std::move(huge));
  const Result<PreparedCommit> refused = writer->prepare_commit();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), ErrorKind::InvalidArgument);
  EXPECT_TRUE(refused.error().text().starts_with("The document does not fit in the indexing memory")) << refused.error().debug();
  ASSERT_TRUE(writer->add_document(doc("b")));
  ASSERT_TRUE(writer->commit());
  EXPECT_EQ(saved_live_docs(), 2U);
}

// A document of 300,000 distinct words of 40 bytes with their blanks (the
// default analyzer drops words of 40 bytes and more) overflows a 3,000,000-byte
// worker's arenas. It is refused alone, whether it comes by itself or in a
// batch: the documents before it in its segment, after it in its batch and
// after it in the stream are all kept, and the commit that follows names
// it by its opstamp; the next commit carries the rest.
TEST_F(IndexWriterTest, DocumentOverTheBudgetIsRefusedAloneAndNamed) {
  std::string words;
  for (uint32_t i = 0; i < 300'000; ++i) {
    std::string word = "w" + std::to_string(i);
    word.resize(39, 'q');
    words += word + " ";
  }
  for (const bool in_one_call : {false, true}) {
    SCOPED_TRACE(in_one_call ? "in one call" : "one by one");
    IndexFixture fixture;
    auto writer = writer_with_num_threads(fixture.index(), 2, 2 * kMinMemoryPerThread).value();
    const auto small = [&](uint32_t i) {
      Document document;
      document.add(fixture.title(), Value::str("small " + std::to_string(i)));
      return document;
    };
    std::vector<Document> documents;
    for (uint32_t i = 0; i < 200; ++i) documents.push_back(small(i));
    documents.emplace_back().add(fixture.title(), Value::str(words));
    for (uint32_t i = 200; i < 400; ++i) documents.push_back(small(i));
    Opstamp huge = 0;
    if (in_one_call) {
      huge = writer->delete_term(Term::from_field_text(fixture.tag(), "none")) + 201;
      ASSERT_TRUE(writer->add_documents(documents));
    } else {
      for (size_t i = 0; i < documents.size(); ++i) {
        const Opstamp stamp = writer->add_document(std::move(documents[i])).value();
        if (i == 200) huge = stamp;
      }
    }
    const Result<Opstamp> refused = writer->commit();
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind(), ErrorKind::InvalidArgument);
    EXPECT_NE(refused.error().text().find("the document of opstamp " + std::to_string(huge) + " is refused"),
              std::string::npos)
        << refused.error().debug();
    for (uint32_t i = 400; i < 450; ++i) ASSERT_TRUE(writer->add_document(small(i)));
    ASSERT_TRUE(writer->commit());
    const IndexMeta meta = load_metas(fixture.index().directory(), fixture.index().inventory()).value();
    uint32_t live = 0;
    for (const SegmentMeta& segment : meta.segments) live += segment.num_docs();
    EXPECT_EQ(live, 450u);
    auto reader =
        IndexReaderBuilder(fixture.index()).num_searchers(1).reload_policy(ReloadPolicy::Manual).try_into_reader().value();
    LeasedItem searcher = reader.searcher();
    const TermQuery small_word(Term::from_field_text(fixture.title(), "small"), IndexRecordOption::Basic);
    EXPECT_EQ(small_word.count(*searcher).value(), 450u);
    const TermQuery huge_word(Term::from_field_text(fixture.title(), words.substr(0, 39)), IndexRecordOption::Basic);
    EXPECT_EQ(huge_word.count(*searcher).value(), 0u);
  }
}

// The documents kept for refilling are bounded in bytes, within the
// budget: of 60 documents of 100 KB (6 MB) a worker of 20 MB keeps what
// fits in its share, and releases the rest.
TEST_F(IndexWriterTest, SpentDocumentsAreKeptWithinAShareOfTheBudget) {
  auto writer = open(1);
  std::vector<Document> documents;
  for (uint32_t i = 0; i < 60; ++i) {
    documents.push_back(doc("t" + std::to_string(i)));
    documents.back().add(fixture_.note(), Value::str(std::string(100'000, 'n')));
  }
  ASSERT_TRUE(writer->add_documents(documents));
  // The worker gives a batch back at once: the first documents seen are
  // all it kept of the batch.
  std::vector<Document> spent;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (spent.empty() && std::chrono::steady_clock::now() < deadline) {
    writer->take_spent_documents(spent, documents.size());
    std::this_thread::yield();
  }
  ASSERT_FALSE(spent.empty());
  size_t bytes = 0;
  for (const Document& document : spent) bytes += document_heap_bytes(document);
  EXPECT_LE(bytes, kBudget / kSpentShareOfBudget);
  EXPECT_LT(spent.size(), 7u);
  ASSERT_TRUE(writer->commit());
  EXPECT_EQ(saved_live_docs(), 60u);
}

TEST_F(IndexWriterTest, ReachingTheBudgetFlushesTheSegmentAndLogsItOnce) {
  LogCapture log;
  // The smallest budget leaves 2,000,000 bytes below the margin: the term
  // table and the first postings page take about 1.6 MB, so the flush comes
  // once the repeated words' postings need a second page.
  auto writer = open(1, kMinMemoryPerThread);
  // The flushed segments are checked as written: no segment qualifies for a merge.
  auto no_merges = std::make_shared<LogMergePolicy>();
  no_merges->max_docs_before_merge = 0;
  writer->segment_updater()->set_merge_policy(no_merges);
  std::string title;
  for (int w = 0; w < 200; ++w) title += "word" + std::to_string(w) + " ";
  constexpr uint32_t kDocs = 4000;
  for (uint32_t i = 0; i < kDocs; ++i) ASSERT_TRUE(writer->add_document(doc("t", title)));
  ASSERT_TRUE(writer->commit());

  const std::string prefix = "INFO korvane::indexer::index_writer Buffer limit reached, flushing segment with maxdoc=";
  std::multiset<uint32_t> flushed;
  for (const std::string& line : log.lines_of("korvane::indexer::index_writer")) {
    if (!line.starts_with(prefix)) continue;
    ASSERT_TRUE(line.ends_with(".")) << line;
    flushed.insert(static_cast<uint32_t>(std::stoul(line.substr(prefix.size()))));
  }
  std::multiset<uint32_t> segment_sizes;
  uint32_t total = 0;
  for (const SegmentMeta& meta : saved().segments) {
    segment_sizes.insert(meta.max_doc());
    total += meta.max_doc();
  }
  EXPECT_EQ(total, kDocs);
  ASSERT_FALSE(flushed.empty());
  // One line per flushed segment, naming its size; only the segment the
  // commit ended may go without one.
  EXPECT_TRUE(std::includes(segment_sizes.begin(), segment_sizes.end(), flushed.begin(), flushed.end()));
  EXPECT_GE(flushed.size() + 1, segment_sizes.size());
  // A flush leaves the writer within its budget: no segment holds the whole stream.
  EXPECT_LT(*segment_sizes.rbegin(), kDocs);
}

}  // namespace
}  // namespace korvane
