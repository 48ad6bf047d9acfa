#include "index_engine/indexer/index_writer.h"

#include <algorithm>
#include <exception>

#include "common/log.h"
#include "index_engine/directory/lock_file.h"
#include "index_engine/indexer/apply_deletes.h"
#include "index_engine/indexer/document_check.h"
#include "index_engine/indexer/segment_updater_tasks.h"
#include "index_engine/indexer/segment_writer.h"

namespace korvane {

namespace {

constexpr std::string_view kWriterTarget = "korvane::indexer::index_writer";
constexpr std::string_view kLockBusyText =
    "Failed to acquire index lock. If you are using a regular directory, this means there is already an "
    "`IndexWriter` working on this `Directory`, in this process or in a different process.";
constexpr std::string_view kLockUnwritableText =
    "Failed to acquire index lock: the index folder is read-only or this process may not write it, so no "
    "`IndexWriter` can work on this `Directory`.";
constexpr std::string_view kStatusKilledText =
    "The index writer was killed. It can happen if an indexing worker encounterred an Io error for instance.";
constexpr std::string_view kSendKilledText =
    "An index writer was killed.. A worker thread encounterred an error (io::Error most likely) or panicked.";

}  // namespace

// One channel generation's shared state. Killing it drops its receiver, so
// senders fail once the workers of the generation are gone too.
struct IndexWriter::Status {
  explicit Status(std::shared_ptr<OperationChannel> channel) : receiver(std::in_place, std::move(channel)) {}

  std::optional<OperationChannel::Receiver> operation_receiver() const {
    std::shared_lock lock(mutex);
    return receiver;
  }
  void kill() {
    is_alive.store(false, std::memory_order_release);
    std::unique_lock lock(mutex);
    receiver.reset();
  }

  mutable std::shared_mutex mutex;
  std::optional<OperationChannel::Receiver> receiver;
  std::atomic<bool> is_alive = true;
};

struct IndexWriter::Worker {
  quelto::common::NamedThread thread;
  // Written by the thread before it ends; read after the join.
  std::optional<Result<void>> result;
};

namespace {

// Kills the generation unless the worker ends cleanly.
class WorkerKillGuard {
 public:
  explicit WorkerKillGuard(std::shared_ptr<void> status, std::function<void()> kill)
      : status_(std::move(status)), kill_(std::move(kill)) {}
  WorkerKillGuard(WorkerKillGuard&&) = default;
  ~WorkerKillGuard() {
    if (status_) kill_();
  }
  void defuse() { status_.reset(); }

 private:
  std::shared_ptr<void> status_;
  std::function<void()> kill_;
};

struct WorkerContext {
  Index index;
  std::shared_ptr<SegmentUpdater> updater;
  DeleteCursor cursor;
  uint64_t memory_budget;
  std::shared_ptr<SpentDocuments> spent;
  std::shared_ptr<RefusedDocuments> refused;
  // How many workers share `spent`.
  uint64_t workers;
};

// The operations of `batch` from `from` on, as a batch of their own.
AddBatch rest_of(AddBatch& batch, size_t from) {
  AddBatch rest;
  size_t i = 0;
  for (AddOperation& operation : batch) {
    if (i++ >= from) rest.push_back(std::move(operation));
  }
  return rest;
}

// Builds one segment from `first`, which the worker already holds, and the
// batches after it. A document the segment writer refuses for its size ends
// the segment, deleted in it; the operations after it in its batch come
// back to start the next segment. Returns success without finishing the
// segment when the updater was killed meanwhile.
Result<std::optional<AddBatch>> index_documents(const WorkerContext& context, Segment segment, AddBatch first,
                                                OperationChannel& channel, DeleteCursor cursor) {
  Result<SegmentWriter> writer = SegmentWriter::for_segment(context.memory_budget, segment);
  if (!writer) return std::unexpected(std::move(writer.error()));
  const uint64_t limit = context.memory_budget - kMemoryMargin;
  std::optional<Opstamp> refused;
  std::optional<AddBatch> rest;
  for (std::optional<AddBatch> batch = std::move(first); batch; batch = channel.receive()) {
    size_t position = 0;
    for (const AddOperation& operation : *batch) {
      ++position;
      Result<void> added = writer->add_document(operation);
      if (added) continue;
      if (!writer->is_full()) return std::unexpected(std::move(added.error()));
      quelto::log::warn(kWriterTarget, "{}", added.error().display());
      context.refused->add(std::move(added.error()));
      refused = operation.opstamp;
      break;
    }
    if (refused) {
      rest = rest_of(*batch, position);
      if (rest->empty()) rest.reset();
    }
    context.spent->give_back(*batch);
    if (refused) break;
    // The documents kept for refilling count against the budget too, each
    // worker for its share of them.
    if (writer->peak_mem_usage() + context.spent->bytes() / context.workers >= limit) {
      quelto::log::info(kWriterTarget, "Buffer limit reached, flushing segment with maxdoc={}.", writer->max_doc());
      break;
    }
  }
  if (context.updater->is_killed()) return std::optional<AddBatch>();
  // At least 1: the segment was opened for a batch in hand.
  const uint32_t max_doc = writer->max_doc();
  // A refused document alone makes no segment.
  if (refused && max_doc == 1) return rest;
  Result<std::vector<Opstamp>> opstamps = std::move(*writer).finalize();
  if (!opstamps) return std::unexpected(std::move(opstamps.error()));
  const Segment finished = segment.with_max_doc(max_doc);
  std::optional<BitSet> alive;
  if (refused) {
    alive = BitSet::new_all_set(max_doc);
    const auto at = std::find(opstamps->begin(), opstamps->end(), *refused);
    alive->remove(static_cast<uint32_t>(at - opstamps->begin()));
  }
  if (cursor.get() != nullptr) {
    Result<SegmentReader> reader = SegmentReader::open(finished);
    if (!reader) return std::unexpected(std::move(reader.error()));
    BitSet bits = alive ? std::move(*alive) : BitSet::new_all_set(max_doc);
    Opstamp last = 0;
    for (Opstamp stamp : *opstamps) last = std::max(last, stamp);
    Result<bool> matched = compute_deleted_bitset(bits, *reader, cursor, std::span<const Opstamp>(*opstamps), last);
    if (!matched) return std::unexpected(std::move(matched.error()));
    if (*matched || refused) alive = std::move(bits);
  }
  finished.meta().untrack_temp_docstore();
  Result<void> added =
      schedule_add_segment_blocking(context.updater, SegmentEntry(finished.meta(), cursor, std::move(alive)));
  if (!added) return std::unexpected(std::move(added.error()));
  return rest;
}

// A batch is taken before its segment is opened: workers that only looked
// at a batch another one then took would each open a segment's files and
// abandon them empty.
Result<void> worker_loop(WorkerContext& context, OperationChannel& channel) {
  std::optional<AddBatch> first = channel.receive();
  while (first) {
    context.cursor.skip_to(first->front().opstamp);
    Result<std::optional<AddBatch>> rest =
        index_documents(context, context.index.new_segment(), std::move(*first), channel, context.cursor);
    if (!rest) return std::unexpected(std::move(rest.error()));
    first = *rest ? std::move(*rest) : channel.receive();
  }
  return {};
}

}  // namespace

Result<std::unique_ptr<IndexWriter>> writer_with_num_threads(const Index& index, size_t num_threads,
                                                             uint64_t overall_memory_budget) {
  if (num_threads == 0) return std::unexpected(EngineError::invalid_argument("The number of threads must be at least 1."));
  std::expected<LockGuard, LockAcquireError> lock = index.directory().acquire_lock(LockFileSpec::writer_lock());
  if (!lock) {
    const auto* io = std::get_if<LockAcquireError::IoError>(&lock.error().value);
    const bool unwritable = io != nullptr && folder_cannot_be_written(io->io_error);
    return std::unexpected(
        EngineError::lock_failure(std::move(lock.error()), std::string(unwritable ? kLockUnwritableText : kLockBusyText)));
  }
  const uint64_t per_thread = overall_memory_budget / num_threads;
  if (per_thread < kMinMemoryPerThread) {
    return std::unexpected(
        EngineError::invalid_argument("The memory arena in bytes per thread needs to be at least 3000000."));
  }
  if (per_thread > kMaxMemoryPerThread) {
    return std::unexpected(
        EngineError::invalid_argument("The memory arena in bytes per thread cannot exceed 4293967295"));
  }
  Result<IndexMeta> meta = index.load_metas();
  if (!meta) return std::unexpected(std::move(meta.error()));
  Stamper stamper(meta->opstamp);
  DeleteQueue delete_queue;
  Result<std::shared_ptr<SegmentUpdater>> updater = SegmentUpdater::create(index, stamper, delete_queue.cursor());
  if (!updater) return std::unexpected(std::move(updater.error()));
  // Files that no commit holds (those of a session that failed to commit,
  // on a full disk for one) would otherwise wait for this session's first
  // successful commit, which may need the very space they take. Under the
  // writer lock nobody else can be adding files.
  (void)garbage_collect_files(**updater);
  std::unique_ptr<IndexWriter> writer(new IndexWriter(index, num_threads, per_thread, std::move(*lock), stamper,
                                                      std::move(delete_queue), std::move(*updater)));
  for (size_t i = 0; i < num_threads; ++i) {
    if (Result<void> started = writer->add_indexing_worker(); !started) return std::unexpected(started.error());
  }
  return writer;
}

IndexWriter::IndexWriter(Index index, size_t num_threads, uint64_t memory_budget, LockGuard lock, Stamper stamper,
                         DeleteQueue delete_queue, std::shared_ptr<SegmentUpdater> updater)
    : index_(std::move(index)),
      num_threads_(num_threads),
      memory_budget_(memory_budget),
      stamper_(std::move(stamper)),
      delete_queue_(std::move(delete_queue)),
      updater_(std::move(updater)),
      spent_(std::make_shared<SpentDocuments>(num_threads * (memory_budget / kSpentShareOfBudget))),
      lock_(std::move(lock)) {
  start_generation();
}

IndexWriter::~IndexWriter() {
  updater_->kill();
  drop_sender();
  for (std::unique_ptr<Worker>& worker : workers_) {
    if (worker->thread.joinable()) worker->thread.join();
  }
  workers_.clear();
  // Running merges end refused; the last handle on the updater must not go
  // on one of its own threads.
  updater_->wait_merging_threads();
  lock_.reset();
}

void IndexWriter::start_generation() {
  channel_ = std::make_shared<OperationChannel>(kChannelCapacity);
  status_ = std::make_shared<Status>(channel_);
}

void IndexWriter::drop_sender() {
  if (channel_) channel_->close();
}

Result<void> IndexWriter::add_indexing_worker() {
  std::optional<OperationChannel::Receiver> receiver = status_->operation_receiver();
  if (!receiver) return std::unexpected(EngineError::error_in_thread(std::string(kStatusKilledText)));
  std::shared_ptr<Status> status = status_;
  WorkerKillGuard guard(status, [status] { status->kill(); });
  auto worker = std::make_unique<Worker>();
  Worker* slot = worker.get();
  auto context = std::make_shared<WorkerContext>(
      WorkerContext{index_, updater_, delete_queue_.cursor(), memory_budget_, spent_, refused_, num_threads_});
  auto body = [slot, context, receiver = std::move(*receiver), guard = std::make_shared<WorkerKillGuard>(std::move(guard))]() {
    try {
      Result<void> result = worker_loop(*context, *receiver);
      if (result) guard->defuse();
      slot->result = std::move(result);
    } catch (...) {
      slot->result.reset();
    }
  };
  try {
    worker->thread = quelto::common::NamedThread("thrd-korvane-index" + std::to_string(worker_id_), std::move(body));
  } catch (const std::system_error& e) {
    return std::unexpected(EngineError(quelto::common::IoError::from_errno(e.code().value())));
  }
  ++worker_id_;
  workers_.push_back(std::move(worker));
  return {};
}

Result<Opstamp> IndexWriter::add_document(Document document) {
  if (Result<void> checked = check_document_against_schema(document, index_.schema()); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  const Opstamp opstamp = stamper_.stamp();
  AddBatch batch;
  batch.push_back(AddOperation{opstamp, std::move(document)});
  if (!status_->is_alive.load(std::memory_order_acquire) || !channel_->send(std::move(batch))) {
    return std::unexpected(EngineError::error_in_thread(std::string(kSendKilledText)));
  }
  return opstamp;
}

Result<void> IndexWriter::add_documents(std::span<Document> documents,
                                       const std::function<void(size_t, EngineError)>& refused) {
  AddBatch batch;
  auto send = [&]() -> Result<void> {
    if (batch.empty()) return {};
    if (!status_->is_alive.load(std::memory_order_acquire) || !channel_->send(std::exchange(batch, AddBatch()))) {
      return std::unexpected(EngineError::error_in_thread(std::string(kSendKilledText)));
    }
    return {};
  };
  for (size_t i = 0; i < documents.size(); ++i) {
    if (batch.empty()) batch.reserve(std::min(kMaxBatchDocs, documents.size() - i));
    if (Result<void> checked = check_document_against_schema(documents[i], index_.schema()); !checked) {
      if (refused) refused(i, std::move(checked.error()));
      continue;
    }
    batch.push_back(AddOperation{stamper_.stamp(), std::move(documents[i])});
    if (batch.size() == kMaxBatchDocs) {
      if (Result<void> sent = send(); !sent) return sent;
    }
  }
  return send();
}

Opstamp IndexWriter::delete_term(Term term) {
  const Opstamp opstamp = stamper_.stamp();
  delete_queue_.push(DeleteOperation{opstamp, std::move(term)});
  return opstamp;
}

Result<PreparedCommit> IndexWriter::prepare_commit() {
  quelto::log::info(kWriterTarget, "Preparing commit");
  drop_sender();
  start_generation();
  std::vector<std::unique_ptr<Worker>> old_workers = std::exchange(workers_, {});
  std::optional<EngineError> failure;
  for (std::unique_ptr<Worker>& worker : old_workers) {
    worker->thread.join();
    if (failure) continue;
    if (!worker->result) {
      failure = EngineError::error_in_thread("Any { .. }");
    } else if (!*worker->result) {
      failure = worker->result->error();
    }
  }
  // Every old worker is gone; the fresh stream gets its full count back
  // even when one of them failed, so later adds never wait on nobody.
  while (workers_.size() < num_threads_) {
    if (Result<void> started = add_indexing_worker(); !started) {
      if (!failure) failure = started.error();
      break;
    }
  }
  // Every worker of the old stream is done; what they kept would otherwise
  // stay held by a writer that may now go idle.
  spent_->clear();
  // Each refused document was logged as it was refused; the first is
  // reported here, the documents around it are kept for the next commit.
  std::vector<EngineError> refused = refused_->take();
  if (!failure && !refused.empty()) failure = std::move(refused.front());
  if (failure) return std::unexpected(std::move(*failure));
  const Opstamp opstamp = stamper_.stamp();
  quelto::log::info(kWriterTarget, "Prepared commit {}", opstamp);
  return PreparedCommit(*this, opstamp);
}

Result<Opstamp> IndexWriter::commit() {
  Result<PreparedCommit> prepared = prepare_commit();
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  return std::move(*prepared).commit();
}

Result<Opstamp> PreparedCommit::commit() && {
  quelto::log::info("korvane::indexer::prepared_commit", "committing {}", opstamp_);
  if (Result<void> done = schedule_commit_blocking(writer_->updater_, opstamp_, payload_); !done) {
    return std::unexpected(std::move(done.error()));
  }
  return opstamp_;
}

}  // namespace korvane
