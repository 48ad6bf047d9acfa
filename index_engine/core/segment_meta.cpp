/*
 * Makes segment metas and derives their file names. An update never edits a record: it builds a
 * new one with its own temporary-store flag and tracks it in the same registry, so the old and new
 * metas are both listed while held.
 */
#include "index_engine/core/segment_meta.h"

#include <fmt/format.h>

#include "common/debug_text.h"
#include "index_engine/common/fatal.h"

namespace korvane {
namespace {

using quelto::common::DebugStruct;

// `Delete` gets no stamp here; `relative_path` builds that name itself and does not call this for
// it.
std::string_view component_suffix(SegmentComponent component) {
  switch (component) {
    case SegmentComponent::Postings: return ".idx";
    case SegmentComponent::Positions: return ".pos";
    case SegmentComponent::FastFields: return ".fast";
    case SegmentComponent::FieldNorms: return ".fieldnorm";
    case SegmentComponent::Terms: return ".term";
    case SegmentComponent::Store: return ".store";
    case SegmentComponent::TempStore: return ".store.temp";
    case SegmentComponent::Delete: break;
  }
  return ".del";
}

InnerSegmentMeta make_inner(const SegmentId& id, uint32_t max_doc, std::optional<DeleteMeta> deletes,
                            bool include_temp_doc_store) {
  InnerSegmentMeta inner;
  inner.segment_id = id;
  inner.max_doc = max_doc;
  inner.deletes = deletes;
  // A fresh flag per record: if an updated meta shared the old one's, `untrack_temp_docstore` on
  // either would clear it for both.
  inner.include_temp_doc_store = std::make_shared<std::atomic<bool>>(include_temp_doc_store);
  return inner;
}

}  // namespace

std::string DeleteMeta::debug() const {
  return DebugStruct("DeleteMeta")
      .field("num_deleted_docs", std::to_string(num_deleted_docs))
      .field("opstamp", std::to_string(opstamp))
      .finish();
}

std::string InnerSegmentMeta::debug() const {
  const bool flag = include_temp_doc_store->load(std::memory_order_relaxed);
  return DebugStruct("InnerSegmentMeta")
      .field("segment_id", segment_id.debug())
      .field("max_doc", std::to_string(max_doc))
      .field("deletes", quelto::common::debug_option(deletes ? std::optional(deletes->debug()) : std::nullopt))
      .field("include_temp_doc_store", flag ? "true" : "false")
      .finish();
}

std::optional<Opstamp> SegmentMeta::delete_opstamp() const {
  if (!tracked_->deletes) return std::nullopt;
  return tracked_->deletes->opstamp;
}

std::string SegmentMeta::relative_path(SegmentComponent component) const {
  std::string path = id().uuid_string();
  if (component == SegmentComponent::Delete) {
    // Without deletes the stamp falls back to 0, so `list_files` can still name a delete file,
    // ending in ".0.del".
    path += fmt::format(".{}.del", delete_opstamp().value_or(0));
  } else {
    path += component_suffix(component);
  }
  return path;
}

std::unordered_set<std::string> SegmentMeta::list_files() const {
  std::unordered_set<std::string> files;
  const bool with_temp_store = include_temp_doc_store();
  for (SegmentComponent component : kAllSegmentComponents) {
    if (component == SegmentComponent::TempStore && !with_temp_store) continue;
    files.insert(relative_path(component));
  }
  return files;
}

SegmentMeta SegmentMeta::with_max_doc(uint32_t max_doc) const {
  check(this->max_doc() == 0, "assertion failed: self.max_doc() == 0");
  // The new record starts with no deletes, so any present here would be lost.
  check(!has_deletes(), "assertion failed: self.deletes.is_none()");
  return SegmentMeta(registry_.track(make_inner(id(), max_doc, std::nullopt, true)), registry_);
}

SegmentMeta SegmentMeta::with_delete_meta(uint32_t num_deleted_docs, Opstamp opstamp) const {
  // Keeps `num_docs` from wrapping around: 10 documents with 11 deleted would give 4294967295.
  // Deleting all of them is allowed.
  check(num_deleted_docs <= max_doc(), "There cannot be more deleted docs than there are docs.");
  // The new delete meta replaces the old one, so the count must be the segment's total, not the
  // number added since the last update.
  return SegmentMeta(registry_.track(make_inner(id(), max_doc(), DeleteMeta{num_deleted_docs, opstamp}, true)),
                     registry_);
}

void SegmentMeta::untrack_temp_docstore() const {
  // Can be const because only the atomic behind the pointer changes; from then on `list_files`
  // leaves the temporary store out.
  tracked_->include_temp_doc_store->store(false, std::memory_order_relaxed);
}

SegmentMeta SegmentMetaInventory::new_segment_meta(const SegmentId& id, uint32_t max_doc) const {
  return SegmentMeta(registry_.track(make_inner(id, max_doc, std::nullopt, true)), registry_);
}

// Unlike `make_inner`, this keeps the flag pointer the record came with, so the caller's copies of
// that record share it.
SegmentMeta SegmentMetaInventory::track(InnerSegmentMeta meta) const {
  return SegmentMeta(registry_.track(std::move(meta)), registry_);
}

std::vector<SegmentMeta> SegmentMetaInventory::list() const {
  std::vector<SegmentMeta> metas;
  // Each handle moves into a meta that keeps its record alive, so holding the returned list also
  // keeps those segments' files from garbage collection.
  for (Tracked<InnerSegmentMeta>& tracked : registry_.list()) {
    metas.push_back(SegmentMeta(std::move(tracked), registry_));
  }
  return metas;
}

}  // namespace korvane
