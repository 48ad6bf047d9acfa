// `SpentDocuments`: documents the indexing workers are done with, kept for
// the writer's caller to refill in place. A stream of small documents then
// costs no allocation and no release per document once it runs, on either
// side: otherwise every document is made on the caller's threads and
// released on a worker's, and both queue on the allocator's locks. The room
// is a number of heap bytes within the writer's memory budget, and what is
// kept counts against the segments being built; a document that does not
// fit is released by the worker that is done with it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <vector>

#include "index_engine/indexer/add_batch.h"
#include "index_engine/schema/document.h"

namespace korvane {

// The heap bytes a document holds, about: its values and their texts and
// lists by reserved capacity, JSON values roughly.
size_t document_heap_bytes(const Document& document);

class SpentDocuments {
 public:
  explicit SpentDocuments(size_t capacity_bytes) : capacity_bytes_(capacity_bytes) {}

  // Keeps the batch's documents while their bytes fit; the rest stay in it.
  void give_back(AddBatch& batch) {
    std::lock_guard lock(mutex_);
    for (AddOperation& operation : batch) {
      if (bytes_ >= capacity_bytes_) return;
      const size_t bytes = document_heap_bytes(operation.document);
      if (bytes > capacity_bytes_ - bytes_) continue;
      bytes_ += bytes;
      documents_.push_back(Kept{std::move(operation.document), bytes});
    }
  }

  // Appends up to `count` kept documents to `out`, with whatever values
  // they held.
  void take(std::vector<Document>& out, size_t count) {
    std::lock_guard lock(mutex_);
    const size_t n = std::min(count, documents_.size());
    for (size_t i = documents_.size() - n; i < documents_.size(); ++i) {
      bytes_ -= documents_[i].bytes;
      out.push_back(std::move(documents_[i].document));
    }
    documents_.resize(documents_.size() - n);
  }

  // Releases every kept document.
  void clear() {
    std::vector<Kept> released;
    {
      std::lock_guard lock(mutex_);
      released.swap(documents_);
      bytes_ = 0;
    }
  }

  size_t size() {
    std::lock_guard lock(mutex_);
    return documents_.size();
  }
  // The heap bytes of the kept documents, as they were given back.
  size_t bytes() {
    std::lock_guard lock(mutex_);
    return bytes_;
  }
  size_t capacity_bytes() const { return capacity_bytes_; }

 private:
  struct Kept {
    Document document;
    size_t bytes;
  };

  std::mutex mutex_;
  std::vector<Kept> documents_;
  size_t bytes_ = 0;
  const size_t capacity_bytes_;
};

}  // namespace korvane
