// `IndexWriter`: the only way to change an index. Every add and delete gets
// a rising operation stamp; added documents travel in batches over a bounded
// channel to a fixed number of worker threads, each of which turns them into
// new segments within its memory budget. A commit ends the current stream,
// waits for every worker to hand over its last segment and has the segment
// updater make segments and deletes durable. One writer per index folder:
// the writer holds the folder's writer lock until it is dropped.
//
// Callers serialise the writer's operations (it is used by one thread at a
// time); only the workers and the updater run beside them.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/thread.h"
#include "index_engine/core/index.h"
#include "index_engine/directory/directory.h"
#include "index_engine/indexer/delete_queue.h"
#include "index_engine/indexer/operation_channel.h"
#include "index_engine/indexer/segment_updater.h"
#include "index_engine/indexer/spent_documents.h"
#include "index_engine/indexer/stamper.h"
#include "index_engine/schema/document.h"

namespace korvane {

inline constexpr uint64_t kMinMemoryPerThread = 3'000'000;
inline constexpr uint64_t kMaxMemoryPerThread = 4'294'967'295ULL - 1'000'000;
// Room left for the last batch of a segment.
inline constexpr uint64_t kMemoryMargin = 1'000'000;
// Documents, whether they come one by one or in batches.
inline constexpr size_t kChannelCapacity = 10'000;
// The largest batch `add_documents` hands over at once: small enough that a
// batch fits in the memory margin of a segment, large enough that the
// channel's hand-overs cost little beside indexing the documents.
inline constexpr size_t kMaxBatchDocs = 64;
// The documents kept for refilling hold at most this share of the budget:
// for a budget of tens of megabytes, a few thousand small documents, about
// what a caller adds in one call and takes back. What they hold counts
// against the workers' segments.
inline constexpr uint64_t kSpentShareOfBudget = 32;

class IndexWriter;

// The documents the workers refused, each with its error, in the order
// they were refused.
class RefusedDocuments {
 public:
  void add(EngineError error) {
    std::lock_guard lock(mutex_);
    errors_.push_back(std::move(error));
  }
  std::vector<EngineError> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(errors_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<EngineError> errors_;
};

// Opens the writer of `index`: takes the writer lock without waiting and
// splits `overall_memory_budget` evenly between `num_threads` workers.
Result<std::unique_ptr<IndexWriter>> writer_with_num_threads(const Index& index, size_t num_threads,
                                                             uint64_t overall_memory_budget);

class PreparedCommit {
 public:
  Opstamp opstamp() const { return opstamp_; }
  // Runs the commit on the updater thread and waits for it.
  Result<Opstamp> commit() &&;

 private:
  friend class IndexWriter;
  PreparedCommit(IndexWriter& writer, Opstamp opstamp) : writer_(&writer), opstamp_(opstamp) {}
  IndexWriter* writer_;
  std::optional<std::string> payload_;
  Opstamp opstamp_;
};

class IndexWriter {
 public:
  IndexWriter(const IndexWriter&) = delete;
  IndexWriter& operator=(const IndexWriter&) = delete;
  // Kills the updater, ends the stream and joins the workers: uncommitted
  // documents are lost. The lock goes last.
  ~IndexWriter();

  // A document the schema refuses is a `SchemaError` here, on the caller's
  // thread, so it can never take down a worker and its neighbours.
  Result<Opstamp> add_document(Document document);
  // Adds the documents in their order, each with its own stamp as
  // `add_document` gives it, but hands them to the workers in batches of up
  // to `kMaxBatchDocs`: for a stream of many small documents the hand-over
  // otherwise costs as much as indexing them. A batch goes to one worker
  // and so into one segment. A document the schema refuses is left out and
  // reported to `refused` with its position; the others are still added. A
  // killed writer fails the call, and the documents not yet sent are lost.
  Result<void> add_documents(std::span<Document> documents,
                             const std::function<void(size_t, EngineError)>& refused = {});
  // Appends to `out` up to `count` documents the workers are done with,
  // holding whatever values they had, for the caller to refill in place
  // rather than make new ones. They are kept within a share of the memory
  // budget. May be called from any thread beside the writer's other
  // operations. A commit releases those not taken, so that an idle writer
  // holds none.
  void take_spent_documents(std::vector<Document>& out, size_t count) { spent_->take(out, count); }
  Opstamp delete_term(Term term);
  // Ends the current stream and waits for its workers. Whatever happens, the
  // writer comes back with its full count of workers on a fresh stream. A
  // document whose terms alone overflow a worker's indexing memory is
  // refused there, by itself: the first refused since the last preparation
  // fails this one with `InvalidArgument` naming its opstamp, while every
  // other document stays with the writer for the next commit.
  Result<PreparedCommit> prepare_commit();
  Result<Opstamp> commit();

  const Index& index() const { return index_; }
  const std::shared_ptr<SegmentUpdater>& segment_updater() const { return updater_; }
  uint64_t memory_budget_per_thread() const { return memory_budget_; }
  size_t num_workers() const { return workers_.size(); }

 private:
  struct Status;
  struct Worker;
  friend Result<std::unique_ptr<IndexWriter>> writer_with_num_threads(const Index&, size_t, uint64_t);
  friend class PreparedCommit;

  IndexWriter(Index index, size_t num_threads, uint64_t memory_budget, LockGuard lock, Stamper stamper,
              DeleteQueue delete_queue, std::shared_ptr<SegmentUpdater> updater);
  Result<void> add_indexing_worker();
  void start_generation();
  void drop_sender();

  Index index_;
  size_t num_threads_;
  uint64_t memory_budget_;
  Stamper stamper_;
  DeleteQueue delete_queue_;
  std::shared_ptr<SegmentUpdater> updater_;
  std::shared_ptr<SpentDocuments> spent_;
  std::shared_ptr<RefusedDocuments> refused_ = std::make_shared<RefusedDocuments>();
  std::shared_ptr<OperationChannel> channel_;
  std::shared_ptr<Status> status_;
  std::vector<std::unique_ptr<Worker>> workers_;
  uint64_t worker_id_ = 0;
  std::optional<LockGuard> lock_;
};

}  // namespace korvane
