// `SegmentMeta`: what the index knows of one segment: its id, its document
// count and how far its deletes are applied, plus the temporary-store flag
// that keeps a sorted segment's ".store.temp" among its files while the
// segment is being written.
//
// Every meta is tracked in its index's `SegmentMetaInventory`, which lists
// the metas some holder still holds; garbage collection keeps exactly the
// files those metas name. Copies of a meta share one record (the flag
// included) and keep it alive; apart from the flag a meta never changes:
// an update makes a new meta, tracked in the same inventory.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "index_engine/common/census.h"
#include "index_engine/common/error.h"
#include "index_engine/core/opstamp.h"
#include "index_engine/core/segment_component.h"
#include "index_engine/core/segment_id.h"

namespace korvane {

struct DeleteMeta {
  uint32_t num_deleted_docs = 0;
  // Deletes are applied up to this stamp; it also names the delete file.
  Opstamp opstamp = 0;

  std::string debug() const;
  bool operator==(const DeleteMeta&) const = default;
};

struct InnerSegmentMeta {
  SegmentId segment_id;
  uint32_t max_doc = 0;  // documents written, deleted ones included
  std::optional<DeleteMeta> deletes;
  // Shared by every copy of the meta; read and written without ordering.
  std::shared_ptr<std::atomic<bool>> include_temp_doc_store = std::make_shared<std::atomic<bool>>(false);

  // InnerSegmentMeta { segment_id: Seg("…"), max_doc: N, deletes: …, include_temp_doc_store: b }
  std::string debug() const;
};

class SegmentMetaInventory;

class SegmentMeta {
 public:
  const SegmentId& id() const { return tracked_->segment_id; }
  uint32_t max_doc() const { return tracked_->max_doc; }
  uint32_t num_deleted_docs() const { return tracked_->deletes ? tracked_->deletes->num_deleted_docs : 0; }
  uint32_t num_docs() const { return max_doc() - num_deleted_docs(); }
  bool has_deletes() const { return tracked_->deletes.has_value(); }
  const std::optional<DeleteMeta>& deletes() const { return tracked_->deletes; }
  std::optional<Opstamp> delete_opstamp() const;
  bool include_temp_doc_store() const { return tracked_->include_temp_doc_store->load(std::memory_order_relaxed); }

  // The component's file name, relative to the index folder.
  std::string relative_path(SegmentComponent component) const;
  // Every file of the segment whether it exists or not: seven names, eight
  // while the temporary-store flag is set.
  std::unordered_set<std::string> list_files() const;

  // A new meta with `max_doc` documents, no deletes and the flag set. Only
  // for the empty meta of a segment being written: anything else stops the
  // process.
  SegmentMeta with_max_doc(uint32_t max_doc) const;
  // A new meta with these deletes and the flag set; more deleted documents
  // than `max_doc` stops the process.
  SegmentMeta with_delete_meta(uint32_t num_deleted_docs, Opstamp opstamp) const;
  // Clears the flag for every copy.
  void untrack_temp_docstore() const;

  // Whether both share one tracked record.
  bool same_object(const SegmentMeta& other) const { return tracked_.same_object(other.tracked_); }
  const InnerSegmentMeta& inner() const { return tracked_.get(); }

  // Tracked(InnerSegmentMeta { … })
  std::string debug() const { return tracked_.debug(); }

 private:
  friend class SegmentMetaInventory;
  SegmentMeta(Tracked<InnerSegmentMeta> tracked, CensusRegistry<InnerSegmentMeta> registry)
      : tracked_(std::move(tracked)), registry_(std::move(registry)) {}

  Tracked<InnerSegmentMeta> tracked_;
  CensusRegistry<InnerSegmentMeta> registry_;
};

// The census of one index's segment metas; copies share it. It holds weak
// references only and so never keeps a meta alive.
class SegmentMetaInventory {
 public:
  // A meta with no deletes and the flag set: a segment about to be written.
  SegmentMeta new_segment_meta(const SegmentId& id, uint32_t max_doc) const;
  // A meta read from the meta file, tracked as it is, flag clear.
  SegmentMeta track(InnerSegmentMeta meta) const;
  // Every meta still held somewhere, in no particular order.
  std::vector<SegmentMeta> list() const;

 private:
  CensusRegistry<InnerSegmentMeta> registry_;
};

}  // namespace korvane
