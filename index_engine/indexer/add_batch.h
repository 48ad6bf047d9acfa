// `AddBatch`: the documents that travel together from the index writer's
// caller to one indexing worker, in order. Up to four operations are held
// in the batch itself, so sending a single document allocates nothing
// besides the document; longer batches move to the heap.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "index_engine/indexer/add_operation.h"

namespace korvane {

class AddBatch {
 public:
  static constexpr size_t kInlineCapacity = 4;

  void push_back(AddOperation operation) {
    if (spilled_.empty() && size_ < kInlineCapacity) {
      inline_[size_++] = std::move(operation);
      return;
    }
    if (spilled_.empty()) {
      spilled_.reserve(2 * kInlineCapacity);
      for (size_t i = 0; i < size_; ++i) spilled_.push_back(std::move(inline_[i]));
    }
    spilled_.push_back(std::move(operation));
    ++size_;
  }

  // Room for `count` operations without growing again.
  void reserve(size_t count) {
    if (count <= kInlineCapacity || count <= spilled_.capacity()) return;
    spilled_.reserve(count);
    if (spilled_.empty())
      for (size_t i = 0; i < size_; ++i) spilled_.push_back(std::move(inline_[i]));
  }

  bool empty() const { return size_ == 0; }
  size_t size() const { return size_; }
  AddOperation& front() { return *begin(); }
  const AddOperation& front() const { return *begin(); }

  AddOperation* begin() { return spilled_.empty() ? inline_.data() : spilled_.data(); }
  AddOperation* end() { return begin() + size_; }
  const AddOperation* begin() const { return spilled_.empty() ? inline_.data() : spilled_.data(); }
  const AddOperation* end() const { return begin() + size_; }

 private:
  std::array<AddOperation, kInlineCapacity> inline_;
  std::vector<AddOperation> spilled_;
  size_t size_ = 0;
};

}  // namespace korvane
