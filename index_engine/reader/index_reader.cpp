/*
 * Builds searchers over the index's committed segments and swaps them in as a new generation. A
 * reload lists the segments under the meta lock, takes over or opens a reader for each, builds the
 * searchers, has the first one warmed and then publishes them all to the pool. Any failure on that
 * path returns before publishing, so the previous generation stays in use. The builder runs one
 * reload before it hands out a reader, and under the commit policy a directory watch runs further
 * ones.
 */
#include "index_engine/reader/index_reader.h"

#include <algorithm>
#include <thread>

#include "common/log.h"

namespace korvane {

Result<void> IndexReaderInner::reload() {
  std::vector<SegmentReader> readers;
  {
    // Held while the segment list is read and its segments are opened, and released at the end of
    // this block, so building and warming searchers does not hold it.
    std::expected<LockGuard, LockAcquireError> lock = index_.directory().acquire_lock(LockFileSpec::meta_lock());
    if (!lock) return std::unexpected(EngineError::lock_failure(std::move(lock.error())));
    Result<std::vector<SegmentMeta>> metas = index_.searchable_segment_metas();
    if (!metas) return std::unexpected(std::move(metas.error()));
    for (const SegmentMeta& meta : *metas) {
      if (std::optional<SegmentReader> kept = unchanged_reader(meta)) {
        readers.push_back(std::move(*kept));
        continue;
      }
      Result<SegmentReader> reader = SegmentReader::open(Segment(index_, meta));
      if (!reader) return std::unexpected(std::move(reader.error()));
      readers.push_back(std::move(*reader));
    }
  }
  // Taken once all segments are open, so a failed open uses up no id; a failure further down
  // leaves a gap in the ids.
  const uint64_t generation_id = generation_counter_.fetch_add(1);
  const Tracked<SearcherGeneration> generation =
      generations_.track(SearcherGeneration::from_segment_readers(readers, generation_id));
  std::vector<Searcher> searchers;
  for (size_t i = 0; i < num_searchers_; ++i) {
    IoResult<Searcher> searcher = Searcher::create(index_.schema(), index_, readers, generation);
    if (!searcher) return std::unexpected(EngineError(std::move(searcher.error())));
    searchers.push_back(std::move(*searcher));
  }
  // Must come before publishing, so that no search gets a searcher that is still cold.
  if (Result<void> warmed = warming_->warm_new_searcher_generation(searchers.front()); !warmed) return warmed;
  pool_.publish_new_generation(std::move(searchers));
  // Replaced after publishing, so a failed reload keeps comparing against the readers of the last
  // published generation.
  std::lock_guard lock(last_readers_mutex_);
  last_readers_ = std::move(readers);
  return {};
}

// A segment whose files and deletes are those of a reader already published
// reads exactly as that reader does, so the reader is taken over with what
// it has read and cached (term dictionaries, decompressed store blocks)
// instead of opening the segment again.
std::optional<SegmentReader> IndexReaderInner::unchanged_reader(const SegmentMeta& meta) const {
  std::lock_guard lock(last_readers_mutex_);
  for (const SegmentReader& reader : last_readers_) {
    // The id alone is not enough: a segment keeps it when documents are deleted, and a reader with
    // older deletes would still return them.
    if (reader.segment_id() == meta.id() && reader.delete_opstamp() == meta.delete_opstamp() &&
        reader.num_deleted_docs() == meta.num_deleted_docs())
      return reader;
  }
  return std::nullopt;
}

// The standard library may report 0 hardware threads when it cannot tell, hence the lower bound of
// 1.
IndexReaderBuilder::IndexReaderBuilder(Index index)
    : index_(std::move(index)), num_searchers_(std::max<size_t>(std::thread::hardware_concurrency(), 1)) {}

Result<IndexReader> IndexReaderBuilder::try_into_reader() const {
  CensusRegistry<SearcherGeneration> generations;
  auto inner = std::make_shared<IndexReaderInner>(
      index_, WarmingState::create(num_warming_threads_, warmers_, generations), generations, num_searchers_);
  if (Result<void> loaded = inner->reload(); !loaded) return std::unexpected(std::move(loaded.error()));
  if (reload_policy_ == ReloadPolicy::Manual) return IndexReader(std::move(inner), WatchSubscription());
  // The callback owns a share of the inner reader, so a reload on the watch thread cannot outlive
  // it.
  Result<WatchSubscription> subscription = index_.directory().watch([inner] {
    if (Result<void> reloaded = inner->reload(); !reloaded) {
      quelto::log::error("korvane::reader", "Error while loading searcher after commit was detected. {}",
                         reloaded.error().debug());
    }
  });
  if (!subscription) return std::unexpected(std::move(subscription.error()));
  return IndexReader(std::move(inner), std::move(*subscription));
}

}  // namespace korvane
