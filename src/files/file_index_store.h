// The file index: one document per indexed file or folder, in an index of
// four fields (`name` the name's searchable forms, `path` the stored path
// bytes, `is_dir_field` "1" or "0", `ext` the extension), with the single
// writer behind one lock, a commit thread, and the reader that searches see.
//
// Paths are stored exactly as the producer built them; a delete matches
// only the identical text. A change becomes visible to searches after the
// next commit: every few seconds from the commit thread, or at once through
// `commit_index`. No write operation reports an error to its caller: a
// failed add leaves the document out, a failed commit leaves the changes for
// the next one.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/thread.h"
#include "index_engine/core/index.h"
#include "index_engine/indexer/index_writer.h"
#include "index_engine/query/query.h"
#include "index_engine/query_parser/query_parser.h"
#include "index_engine/reader/index_reader.h"
#include "index_engine/schema/schema.h"
#include "src/files/file_index_audit.h"
#include "src/files/file_index_healing.h"
#include "src/files/index_sink.h"
#include "src/files/word_segmenter.h"

namespace quelto::files {

// The index folder below the program's data folder.
std::string index_folder(std::string_view data_dir);

// Set while the first walk runs: adds then skip the delete of older
// documents of the same path, and the commit thread waits longer. Starts set
// and is cleared once, by the indexing life cycle.
std::atomic<bool>& bulk_indexing();

struct FileIndexFields {
  korvane::Field name{0};
  korvane::Field path{1};
  korvane::Field is_dir{2};
  korvane::Field ext{3};
};

// The terms of `is_dir`: a folder's and a file's.
inline constexpr uint8_t kFolderFlag[] = {'1'};
inline constexpr uint8_t kFileFlag[] = {'0'};

// The four fields, numbered 0 to 3 in this order.
korvane::Schema file_index_schema();

// The text itself when it is UTF-8, else with every byte sequence that is not
// UTF-8 replaced by U+FFFD.
std::string lossy_utf8(std::string_view text);

struct FileIndexOptions {
  std::string folder;
  // Called before an index that does not open is moved aside for a new,
  // empty one: it must drop whatever records say the index was filled, so
  // that the new index is filled again. It runs before the move, so that a
  // stop in between finds the records gone and the old index still there
  // to be replaced again. What it throws is logged; the index is replaced
  // anyway.
  std::function<void()> forget_content{};
  size_t num_threads = 2;
  uint64_t memory_budget = 140'000'000;
  // The commit thread's pause after each commit, while bulk indexing and after.
  std::chrono::milliseconds bulk_commit_period{5000};
  std::chrono::milliseconds commit_period{2000};
  bool commit_thread = true;
  // How often the files are checked again while the index is in use, with
  // the commit thread (see file_index_audit.h).
  std::chrono::milliseconds check_period = index_check_period();
  const std::atomic<bool>* bulk = &bulk_indexing();
};

// A searcher and the index it searches: each index that replaces a damaged
// one is a new generation.
struct IndexLease {
  korvane::LeasedItem searcher;
  uint64_t generation = 0;
};

class FileIndexStore final : public FileIndexSink {
 public:
  // Opens the index in the folder, or creates the folder (with its parents)
  // and a new index when it does not exist. An existing folder that does not
  // open as an index of these fields is renamed aside and a new index is
  // created in its place (after `forget_content`); so is one with a
  // damaged segment: every file of every segment is checked against its
  // checksum (read in pieces, not mapped: a million names, 61 MB, take
  // 20-35 ms from the page cache and add no resident memory). A folder that
  // cannot be written opens for searching only: the log says once that the
  // index cannot be updated, and adds, deletes and commits change nothing.
  // Fails when no index can be had, or when the writer (another writer holds
  // the folder's lock) or the reader cannot be made.
  static std::expected<std::unique_ptr<FileIndexStore>, std::string> open(FileIndexOptions options);

  // Stops the commit thread and a refill; what was not committed is lost.
  ~FileIndexStore() override;
  FileIndexStore(const FileIndexStore&) = delete;
  FileIndexStore& operator=(const FileIndexStore&) = delete;

  // Outside bulk indexing, the documents already stored under `path` are
  // deleted first, in the same step as the add (no commit between). A
  // folder is indexed with "1" and no extension, a file with "0" and `ext`
  // as given. A name that is not UTF-8 is indexed in a lossy UTF-8 form;
  // the path keeps its bytes.
  void add_file_doc(std::string_view name, std::string_view path, bool is_dir, std::string_view ext) override;
  // The documents are made in parallel and added in order; a fresh one
  // deletes nothing first.
  void add_file_docs(std::span<const FileDoc> docs) override;
  void delete_by_path(std::string_view path) override;
  void delete_below(std::string_view folder) override;
  std::vector<std::string> paths_below(std::string_view folder) override;
  // Commits and then reloads the reader, so that searches started after it
  // returns see the changes.
  void commit_index() override;
  // A failed commit is tried again by the commit thread even when nothing
  // else changes, so that the index commits again as soon as it can.
  uint64_t failed_commits() const override { return failed_commits_.load(); }
  void on_commits_resumed(std::function<void()> resumed) override;
  // What the commit thread does every period: commits and reloads only when
  // something was added or deleted since the last commit, and says whether
  // it did. An idle index then writes nothing: a commit rewrites files in
  // the index folder, which may lie in a watched tree and would come back
  // as a change to index. The first time nothing changed after a walk (bulk
  // indexing, or a refill) has ended, what the walk left is merged
  // (`merge_segments`): its segments are too few and too unequal for the
  // merge policy, and each costs every search a set-up.
  bool commit_if_changed();

  // Ends the commit thread once its current commit is done; later changes
  // wait for `commit_index`.
  void stop_committing();

  // Damage met in the index of `generation` by a search, a commit or a
  // merge. The first report about the index in use has it set aside as the
  // start does (`forget_content`, the folder renamed aside, a new index, one
  // log line) at the next commit, which the commit thread makes at once; the
  // refill given to `when_replaced` then fills the new index again on a
  // thread of its own. Searches meanwhile answer from the damaged index,
  // then from the new one. Later reports, and reports about an index
  // replaced already, change nothing. Safe from any thread, the engine's
  // included.
  void report_damage(uint64_t generation, std::string reason);
  void when_replaced(std::function<void()> refill) override;

  // Starts merging the committed segments into one, when there are several
  // the merge policy would merge at all and their files are sound; whether
  // it did. See `commit_if_changed`.
  bool merge_segments();
  // Waits until no merge runs.
  void wait_for_merges();

  // The document indexed for `doc`; the second form makes it in `document`,
  // keeping the storage of the values it held.
  korvane::Document file_document(const FileDoc& doc) const;
  void fill_file_document(const FileDoc& doc, korvane::Document& document) const;

  // A searcher of the newest committed state; given back when the lease ends.
  IndexLease lease() const;
  korvane::LeasedItem searcher() const { return lease().searcher; }
  korvane::Index index() const;
  const FileIndexFields& fields() const { return fields_; }
  const WordSegmenter& segmenter() const { return segmenter_; }

  // A tokenised keyword read by the query language over `name`, whose terms
  // weigh 4 times; none when the text does not parse.
  std::optional<std::unique_ptr<korvane::Query>> parse_name_query(std::string_view text) const;
  // An extension read by the query language over `ext`; none when the text
  // does not parse.
  std::optional<std::unique_ptr<korvane::Query>> parse_ext_query(std::string_view text) const;

 private:
  // What searches read; replaced whole with a damaged index.
  struct Opened {
    korvane::Index index;
    korvane::IndexReader reader;
    uint64_t generation = 0;
  };

  FileIndexStore(FileIndexOptions options, korvane::Index index, std::unique_ptr<korvane::IndexWriter> writer,
                 korvane::IndexReader reader);

  // Outside bulk indexing, deletes the older documents of `path` first
  // unless `fresh` (none can be stored).
  void add_document(std::string_view path, korvane::Document document, bool fresh = false);
  // False when `only_if_changed` and nothing changed since the last commit.
  bool commit_and_reload(bool only_if_changed);
  // Deletes the documents of exactly `path`; the writer's lock is held.
  void delete_locked(std::string_view path);
  void commit_loop();
  // The writer of the index in use, checking segments before merges.
  void use_writer(std::unique_ptr<korvane::IndexWriter> writer, uint64_t generation);
  // Sets a reported damaged index aside for a new one; under the writer's
  // lock. Whether it did.
  bool replace_damaged_locked();
  void start_refill();
  void refill_loop();

  FileIndexOptions options_;
  FileIndexFields fields_;
  korvane::QueryParser name_parser_;
  korvane::QueryParser ext_parser_;
  WordSegmenter segmenter_;

  mutable std::mutex opened_mutex_;
  std::shared_ptr<const Opened> opened_;

  std::mutex writer_mutex_;  // every add, delete and commit
  // None when the folder cannot be written (or no new index could be made
  // for a damaged one). Replaced under `writer_mutex_` and `spent_mutex_`
  // both: the spent documents are taken with the second alone.
  std::unique_ptr<korvane::IndexWriter> writer_;
  std::shared_mutex spent_mutex_;
  std::shared_ptr<CheckingMergePolicy> merge_policy_;
  // Under `writer_mutex_`: the commits made, the newest of them the reader
  // is known to show, and the adds and deletes (outside bulk indexing) that
  // the reader may not show yet, in their order, each with the commit that
  // will hold it.
  struct Change {
    uint64_t commit;
    std::string path;
    bool added;
  };
  uint64_t commits_ = 0;
  bool changed_since_commit_ = false;
  // The commits that failed (also read without the lock), how many of them
  // a later success has answered for, and whom such a success tells.
  std::atomic<uint64_t> failed_commits_ = 0;
  uint64_t resumed_after_ = 0;
  std::function<void()> on_resumed_;
  // Something was added while bulk indexing: a walk ran, whose segments
  // are merged once it has ended and the index is idle.
  bool walked_ = false;
  uint64_t reloaded_ = 0;
  std::vector<Change> unseen_;

  std::mutex reload_mutex_;  // keeps reader generations in commit order

  // The commit thread's state, the damage reported, the merge of what a
  // walk left, and the refill.
  std::mutex stop_mutex_;
  std::condition_variable stop_changed_;
  bool stopping_ = false;
  uint64_t generation_ = 0;
  std::optional<std::string> damage_;  // reported about `generation_`
  bool merge_when_idle_ = false;
  std::function<void()> refill_;
  bool refill_due_ = false;
  std::condition_variable refill_changed_;

  common::NamedThread commit_thread_;
  common::NamedThread refill_thread_;
  std::unique_ptr<FileIndexAudit> audit_;
};

// The process-wide file index in the data folder's index folder, opened by
// the first caller from any thread. When it cannot be opened, that call and
// every later one throw with the reason. It is never closed; only its commit
// thread is stopped when the process ends.
FileIndexStore& idx_store();

// Stops the process-wide file index's commit thread, once its current commit
// is done, when the index was opened; opens nothing.
void stop_process_index();

}  // namespace quelto::files
