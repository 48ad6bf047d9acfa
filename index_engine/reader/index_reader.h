// `IndexReader`: how the rest of the system searches an index. Each reload
// opens the segments of the committed meta file (keeping the readers of
// segments that did not change since the last reload), builds a fixed number of
// searchers over them and publishes them as a new generation of the
// searcher pool; searches already running keep the searcher they hold.
// Under `OnCommit` the reader reloads on the directory's watch thread after
// every change of the meta file; a failed reload is logged and the previous
// generation stays in use.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "index_engine/core/index.h"
#include "index_engine/reader/searcher_pool.h"
#include "index_engine/reader/warming.h"

namespace korvane {

enum class ReloadPolicy : uint8_t { Manual = 0, OnCommit = 1 };

class IndexReaderInner {
 public:
  IndexReaderInner(Index index, std::shared_ptr<WarmingState> warming, CensusRegistry<SearcherGeneration> generations,
                   size_t num_searchers)
      : index_(std::move(index)),
        warming_(std::move(warming)),
        generations_(std::move(generations)),
        num_searchers_(num_searchers) {}

  Result<void> reload();
  LeasedItem searcher() const { return pool_.acquire(); }

 private:
  std::optional<SegmentReader> unchanged_reader(const SegmentMeta& meta) const;

  Index index_;
  std::shared_ptr<WarmingState> warming_;
  SearcherPool pool_;
  std::atomic<uint64_t> generation_counter_ = 0;
  CensusRegistry<SearcherGeneration> generations_;
  size_t num_searchers_;
  // The segment readers of the last published generation.
  mutable std::mutex last_readers_mutex_;
  std::vector<SegmentReader> last_readers_;
};

class IndexReader {
 public:
  // Blocks while every searcher of the freshest generation is leased.
  LeasedItem searcher() const { return inner_->searcher(); }
  // Publishes the index's current commit; for `Manual` readers.
  Result<void> reload() const { return inner_->reload(); }

 private:
  friend class IndexReaderBuilder;
  IndexReader(std::shared_ptr<IndexReaderInner> inner, WatchSubscription subscription)
      : inner_(std::move(inner)), subscription_(std::move(subscription)) {}
  std::shared_ptr<IndexReaderInner> inner_;
  // Empty under `Manual`.
  WatchSubscription subscription_;
};

class IndexReaderBuilder {
 public:
  explicit IndexReaderBuilder(Index index);

  IndexReaderBuilder& reload_policy(ReloadPolicy policy) {
    reload_policy_ = policy;
    return *this;
  }
  // At least 1; 0 counts as 1.
  IndexReaderBuilder& num_searchers(size_t count) {
    num_searchers_ = std::max<size_t>(count, 1);
    return *this;
  }
  IndexReaderBuilder& num_warming_threads(size_t count) {
    num_warming_threads_ = count;
    return *this;
  }
  IndexReaderBuilder& warmers(std::vector<std::weak_ptr<Warmer>> warmers) {
    warmers_ = std::move(warmers);
    return *this;
  }

  Result<IndexReader> try_into_reader() const;

 private:
  std::vector<std::weak_ptr<Warmer>> warmers_;
  Index index_;
  size_t num_searchers_;
  size_t num_warming_threads_ = 1;
  ReloadPolicy reload_policy_ = ReloadPolicy::OnCommit;
};

}  // namespace korvane
