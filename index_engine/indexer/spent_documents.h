// `SpentDocuments`: documents the indexing workers are done with, kept for
// the writer's caller to refill in place. A stream of small documents then
// costs no allocation and no release per document once it runs, on either
// side: otherwise every document is made on the caller's threads and
// released on a worker's, and both queue on the allocator's locks. The room
// is bounded; beyond it a worker releases what it is done with.
#pragma once

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <vector>

#include "index_engine/indexer/add_batch.h"
#include "index_engine/schema/document.h"

namespace korvane {

class SpentDocuments {
 public:
  explicit SpentDocuments(size_t capacity) : capacity_(capacity) {}

  // Keeps the batch's documents while there is room; the rest stay in it.
  void give_back(AddBatch& batch) {
    std::lock_guard lock(mutex_);
    for (AddOperation& operation : batch) {
      if (documents_.size() >= capacity_) return;
      documents_.push_back(std::move(operation.document));
    }
  }

  // Appends up to `count` kept documents to `out`, with whatever values
  // they held.
  void take(std::vector<Document>& out, size_t count) {
    std::lock_guard lock(mutex_);
    const size_t n = std::min(count, documents_.size());
    for (size_t i = documents_.size() - n; i < documents_.size(); ++i) out.push_back(std::move(documents_[i]));
    documents_.resize(documents_.size() - n);
  }

  // Releases every kept document.
  void clear() {
    std::vector<Document> released;
    {
      std::lock_guard lock(mutex_);
      released.swap(documents_);
    }
  }

  size_t size() {
    std::lock_guard lock(mutex_);
    return documents_.size();
  }

 private:
  std::mutex mutex_;
  std::vector<Document> documents_;
  const size_t capacity_;
};

}  // namespace korvane
